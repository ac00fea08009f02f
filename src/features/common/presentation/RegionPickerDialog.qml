import QtQuick
import QtQuick.Controls
import Velmorin

// The region dialog: one radio row per region, the current one marked. Choosing a row closes the
// dialog with that region; dismissing it (Escape, a press outside) closes it with nothing.
Dialog {
    id: dialog
    objectName: "regionPickerDialog"

    property var regions: []         // [{code, text}] in dialog order
    property string currentRegion: ""
    signal regionChosen(string code)

    modal: true
    focus: true
    Overlay.modal: Scrim {}
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    anchors.centerIn: parent
    width: Math.min(360, parent ? parent.width - 32 : 360)
    height: Math.min(implicitHeight, parent ? parent.height - 32 : implicitHeight)
    padding: 0
    topPadding: 8
    bottomPadding: 8

    header: Label {
        text: dialog.title
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignLeft
        wrapMode: Text.Wrap
        font.bold: true
        font.pixelSize: 18
        padding: 20
        bottomPadding: 8
        LayoutMirroring.enabled: I18n.rightToLeft
    }

    // The marked row takes the keyboard focus; Tab and the arrow keys move between rows.
    // At the first opening the rows are made after this.
    onOpened: if (!focusRow(Math.max(0, list.currentIndex))) Qt.callLater(focusRow, Math.max(0, list.currentIndex))

    function focusRow(index) {
        const row = list.itemAtIndex(Math.min(Math.max(0, index), list.count - 1))
        if (row) row.forceActiveFocus(Qt.TabFocusReason)
        return row !== null
    }

    contentItem: ListView {
        id: list
        objectName: "regionList"
        clip: true
        implicitHeight: contentHeight
        model: dialog.regions
        currentIndex: {
            for (let i = 0; i < dialog.regions.length; ++i) {
                if (dialog.regions[i].code === dialog.currentRegion) return i
            }
            return -1
        }
        boundsBehavior: Flickable.StopAtBounds
        // A popup lives on the window's overlay, outside the mirrored content: mirror it here.
        LayoutMirroring.enabled: I18n.rightToLeft
        LayoutMirroring.childrenInherit: true

        delegate: regionRow
    }

    Component {
        id: regionRow
        RadioDelegate {
            id: row
            required property var modelData
            required property int index
            objectName: "region_" + row.modelData.code
            width: ListView.view.width
            text: row.modelData.text
            focusPolicy: Qt.StrongFocus
            checkable: false  // the mark follows the current region, not the click
            checked: row.modelData.code === dialog.currentRegion
            Accessible.name: text
            Keys.onReturnPressed: row.clicked()
            Keys.onEnterPressed: row.clicked()
            Keys.onUpPressed: dialog.focusRow(row.index - 1)
            Keys.onDownPressed: dialog.focusRow(row.index + 1)
            onClicked: {
                const chooser = dialog
                chooser.close()
                chooser.regionChosen(row.modelData.code)
            }
        }
    }
}
