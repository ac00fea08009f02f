import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmorin

// The input dialog of a value tile: one line of text (digits only for ports). OK hands the text
// on (`submitted`), Reset asks for the default (`resetRequested`); Cancel, Escape or a press
// outside close it with nothing.
Dialog {
    id: dialog
    objectName: "settingsInputDialog"

    property string initialText
    property bool digitsOnly: false
    signal submitted(string text)
    signal resetRequested()

    modal: true
    focus: true
    Overlay.modal: Scrim {}
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    anchors.centerIn: parent
    width: Math.min(420, parent ? parent.width - 32 : 420)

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

    contentItem: CustomTextFormField {
        LayoutMirroring.enabled: I18n.rightToLeft
        LayoutMirroring.childrenInherit: true
        id: field
        objectName: "settingsInputField"
        hintText: dialog.title
        inputFormatters: dialog.digitsOnly ? [text => text.replace(/[^0-9]/g, "")]
                                           : [text => text.replace(/[\r\n]/g, "")]
    }

    footer: SettingsDialogButtons {
        id: buttons
        onOkClicked: {
            const text = field.text
            dialog.close()
            dialog.submitted(text)
        }
        onCancelClicked: dialog.close()
        onResetClicked: {
            dialog.close()
            dialog.resetRequested()
        }
    }

    onAboutToShow: field.text = initialText
    onOpened: {
        field.cursorPosition = field.text.length
        field.forceActiveFocus()
    }
}
