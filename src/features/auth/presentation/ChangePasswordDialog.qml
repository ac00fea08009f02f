import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velmorin

// Changes the password: both passwords go to the backend as typed; a failure is shown and the
// dialog stays with the fields as typed. Openers create it and call open().
Dialog {
    id: dialog

    property var context: null

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    width: Math.min(parent ? parent.width - 48 : 400, 400)
    padding: 24
    title: I18n.t.account.changePassword
    Overlay.modal: Scrim {}

    AccountEditViewModel {
        id: viewModel
        context: dialog.context
        onCloseRequested: dialog.close()
    }

    background: Rectangle { radius: 28; color: Theme.colors.surfaceContainerHigh }
    header: Label {
        text: dialog.title
        padding: 24
        bottomPadding: 0
        font.pixelSize: 22
        color: Theme.colors.onSurface
    }

    contentItem: ColumnLayout {
        spacing: 16
        OutlinedTextField {
            id: currentField
            objectName: "currentPasswordField"
            labelStays: true
            placeholderText: I18n.t.account.currentPassword
            Accessible.name: placeholderText
            echoMode: TextInput.Password
            passwordCharacter: "•"
            Layout.fillWidth: true
            KeyNavigation.down: newField
            onAccepted: newField.forceActiveFocus()
        }
        OutlinedTextField {
            id: newField
            objectName: "newPasswordField"
            labelStays: true
            placeholderText: I18n.t.account.newPassword
            Accessible.name: placeholderText
            echoMode: TextInput.Password
            passwordCharacter: "•"
            Layout.fillWidth: true
            KeyNavigation.down: changeButton
            onAccepted: changeButton.forceActiveFocus()
        }
    }

    footer: RowLayout {
        spacing: 8
        Item { Layout.fillWidth: true }
        Button {
            objectName: "changePasswordCancel"
            text: I18n.t.account.cancel
            flat: true
            Accessible.name: text
            Layout.bottomMargin: 16
            onClicked: dialog.close()
        }
        FilledButton {
            id: changeButton
            objectName: "changePasswordConfirm"
            text: I18n.t.account.change
            Accessible.name: text
            Layout.bottomMargin: 16
            Layout.rightMargin: 24
            FocusGrowth.factor: 1.1
            scale: FocusGrowth.scale
            Behavior on scale { NumberAnimation { duration: 200 } }
            onClicked: viewModel.changePassword(currentField.text, newField.text)
            Keys.onReturnPressed: clicked()
        }
    }

    onOpened: currentField.forceActiveFocus()
    onClosed: destroy()
}
