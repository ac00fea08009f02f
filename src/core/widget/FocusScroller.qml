import QtQuick
import QtQuick.Templates as T

// Keeps the keyboard focus in sight on a scrolling page: when a control inside `scope` gains
// the active focus (Tab, the arrow keys), it waits `delay` ms and then, if the control is still
// inside and shown, scrolls `flickable` over `duration` ms so that the control stands in the
// middle of the view, as far as the content allows. A control of the page outside the content
// (a button of its app bar) scrolls it to the top. Controls of popups are not inside the page.
// A control the pointer focused (a tapped switch) is in sight already, and so is one that gets
// the focus back when a popup closes or the window comes back: the list stays.
//
//   Flickable { id: flick; ... }
//   FocusScroller { flickable: flick; scope: page }
Item {
    id: scroller

    required property Flickable flickable
    // The part of the window whose controls are kept in sight (the page, with its app bar).
    property Item scope: flickable
    property int delay: 150
    property int duration: 300

    function within(item, ancestor) {
        for (let it = item; it; it = it.parent) {
            if (it === ancestor) return true
        }
        return false
    }
    function contains(item) { return within(item, scope) }

    // The contentY that centres `item`, kept within the content; the top for an item outside it.
    function centredContentY(item) {
        const f = flickable
        if (!within(item, f.contentItem)) return f.originY
        const y = item.mapToItem(f.contentItem, 0, 0).y
        const last = f.originY + Math.max(0, f.contentHeight - f.height)
        return Math.max(f.originY, Math.min(last, y + item.height / 2 - f.height / 2))
    }

    Connections {
        target: scroller.Window.window
        function onActiveFocusItemChanged() {
            const item = scroller.Window.window ? scroller.Window.window.activeFocusItem : null
            // Only a control knows why it has the focus.
            const reason = (item as T.Control)?.focusReason
            if (!item || !scroller.contains(item) || reason === Qt.MouseFocusReason
                    || reason === Qt.PopupFocusReason || reason === Qt.ActiveWindowFocusReason)
                return
            settle.target = item
            settle.restart()
        }
    }

    Timer {
        id: settle
        objectName: "focusScrollerPause"
        property Item target: null
        interval: scroller.delay
        onTriggered: {
            if (!target || !target.visible || !scroller.contains(target)) return
            animation.to = scroller.centredContentY(target)
            animation.restart()
        }
    }

    NumberAnimation {
        id: animation
        objectName: "focusScrollerScroll"
        target: scroller.flickable
        property: "contentY"
        duration: scroller.duration
        easing.type: Easing.InOutQuad
    }
}
