import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velmorin

// Changes the e-mail address and mails the verification link to the new one. Addresses of
// blocked domains are refused before anything is sent; Change is disabled while a change runs,
// Cancel never is. Openers create it and call open().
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
    title: I18n.t.account.changeEmail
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
            id: emailField
            objectName: "newEmailField"
            labelStays: true
            placeholderText: I18n.t.account.newEmail
            Accessible.name: placeholderText
            inputMethodHints: Qt.ImhEmailCharactersOnly
            Layout.fillWidth: true
            KeyNavigation.down: passwordField
            onAccepted: passwordField.forceActiveFocus()
        }
        OutlinedTextField {
            id: passwordField
            objectName: "emailPasswordField"
            labelStays: true
            placeholderText: I18n.t.account.currentPassword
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
            objectName: "changeEmailCancel"
            text: I18n.t.account.cancel
            flat: true
            Accessible.name: text
            Layout.bottomMargin: 16
            onClicked: dialog.close()
        }
        FilledButton {
            id: changeButton
            objectName: "changeEmailConfirm"
            text: I18n.t.account.change
            enabled: !viewModel.busy
            Accessible.name: text
            Layout.bottomMargin: 16
            Layout.rightMargin: 24
            FocusGrowth.factor: 1.1
            scale: FocusGrowth.scale
            Behavior on scale { NumberAnimation { duration: 200 } }
            onClicked: viewModel.changeEmail(emailField.text, passwordField.text)
            Keys.onReturnPressed: clicked()
        }
    }

    onOpened: emailField.forceActiveFocus()
    onClosed: destroy()
}
