import QtQuick
import QtQuick.Controls
import Velmorin

// The choice dialog of a choice tile: one radio row per choice, the selected one marked.
// Choosing another row closes it with that choice (`chosen`); the marked row leaves it open.
// Reset (when offered) asks for the default; Cancel, Escape or a press outside close it with
// nothing.
Dialog {
    id: dialog
    objectName: "settingsPickerDialog"

    property var choices: []   // [{code, text, selected}] in display order
    property bool showReset: true
    signal chosen(string code)
    signal resetRequested()

    modal: true
    focus: true
    Overlay.modal: Scrim {}
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    anchors.centerIn: parent
    width: Math.min(380, parent ? parent.width - 32 : 380)
    height: Math.min(implicitHeight, parent ? parent.height - 32 : implicitHeight)
    padding: 0
    topPadding: 4

    // A popup lives on the window's overlay, outside the mirrored page: its parts mirror here.
    header: Label {
        LayoutMirroring.enabled: I18n.rightToLeft
        text: dialog.title
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignLeft
        wrapMode: Text.Wrap
        font.pixelSize: 20
        padding: 20
        bottomPadding: 8
    }

    // The focus is shown as the keyboard's, however the dialog was opened: the arrow keys and
    // Enter act on the row that has it.
    function focusRow(index) {
        const row = list.itemAtIndex(Math.min(Math.max(0, index), list.count - 1))
        if (row) {
            list.positionViewAtIndex(row.index, ListView.Contain)
            row.forceActiveFocus(Qt.TabFocusReason)
        }
        return row !== null
    }
    onOpened: {
        let marked = 0
        for (let i = 0; i < choices.length; ++i) if (choices[i].selected) marked = i
        // At the first opening the rows are made after this.
        if (!focusRow(marked)) Qt.callLater(focusRow, marked)
    }

    contentItem: ListView {
        LayoutMirroring.enabled: I18n.rightToLeft
        LayoutMirroring.childrenInherit: true
        id: list
        objectName: "settingsChoiceList"
        clip: true
        implicitHeight: contentHeight
        model: dialog.choices
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}
        delegate: RadioDelegate {
            id: row
            required property var modelData
            required property int index
            objectName: "choice_" + modelData.code
            width: ListView.view.width
            text: modelData.text
            checkable: false   // the mark follows the stored value
            checked: modelData.selected
            focusPolicy: Qt.StrongFocus
            Accessible.name: text
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
            Keys.onUpPressed: dialog.focusRow(index - 1)
            Keys.onDownPressed: dialog.focusRow(index + 1)
            onClicked: {
                if (modelData.selected) return
                const code = modelData.code
                dialog.close()
                dialog.chosen(code)
            }
        }
    }

    footer: SettingsDialogButtons {
        showOk: false
        showReset: dialog.showReset
        onCancelClicked: dialog.close()
        onResetClicked: {
            dialog.close()
            dialog.resetRequested()
        }
    }
}
