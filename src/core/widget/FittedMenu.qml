import QtQuick
import QtQuick.Controls

// A menu as wide as its widest item (at most the window less a margin): the style's menus keep
// a fixed width and cut longer labels, so two long items could read the same.
Menu {
    id: menu

    readonly property real widestItem: {
        let widest = 0
        for (let i = 0; i < count; ++i) {
            const item = itemAt(i)
            if (item) widest = Math.max(widest, item.implicitWidth)
        }
        return widest
    }
    readonly property real roomInWindow: parent && parent.Window.window
                                         ? parent.Window.window.width - 16 : Infinity

    width: Math.min(Math.max(implicitWidth, widestItem + leftPadding + rightPadding), roomInWindow)
}
