import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velmorin

// The password recovery page, pushed over the sign-in page: the e-mail address, the button that
// has the recovery link mailed, and the way back.
Page {
    id: page
    objectName: "forgotPasswordPage"

    readonly property var texts: I18n.t.auth.forgotPassword

    ForgotPasswordViewModel {
        id: viewModel
        objectName: "forgotPasswordViewModel"
    }

    Component.onCompleted: emailField.forceActiveFocus()

    background: Rectangle { color: Theme.pageBackground }
    header: NestedAppBar { title: page.texts.title; forceElevated: flick.contentY > 0 }

    Flickable {
        id: flick
        anchors.fill: parent
        contentHeight: form.implicitHeight + 2 * form.y
        boundsBehavior: Flickable.DragOverBounds
        clip: true
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: form
            width: Math.min(400, flick.width - 48)
            x: (flick.width - width) / 2
            y: 24
            spacing: 16

            AppIcon {
                Layout.alignment: Qt.AlignHCenter
                glyph: "auth/lock_reset"
                color: Theme.colors.primary
                size: 80
            }
            Label {
                Layout.fillWidth: true
                text: page.texts.subtitle
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                font.pixelSize: 20
                font.bold: true
            }
            Label {
                Layout.fillWidth: true
                text: page.texts.description
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }
            AuthTextField {
                id: emailField
                objectName: "emailField"
                Layout.fillWidth: true
                enabled: !viewModel.loading
                label: page.texts.email
                glyph: "mail"
                description: viewModel.message
                text: viewModel.email
                onTextEdited: viewModel.email = text
                inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
                KeyNavigation.down: sendButton
                onAccepted: viewModel.submit()
            }
            AuthSubmitButton {
                id: sendButton
                objectName: "sendLinkButton"
                Layout.fillWidth: true
                label: page.texts.sendLink
                loading: viewModel.loading
                Material.elevation: activeFocus ? 8 : 2
                FocusGrowth.factor: 1.05
                scale: FocusGrowth.scale
                Behavior on scale { NumberAnimation { duration: 200 } }
                KeyNavigation.up: emailField
                KeyNavigation.down: backButton
                onClicked: viewModel.submit()
            }
            Button {
                id: backButton
                objectName: "backButton"
                Layout.alignment: Qt.AlignHCenter
                flat: true
                enabled: !viewModel.loading
                text: page.texts.back
                Material.foreground: Theme.colors.primary
                Accessible.name: text
                FocusGrowth.factor: 1.1
                scale: FocusGrowth.scale
                Behavior on scale { NumberAnimation { duration: 200 } }
                KeyNavigation.up: sendButton
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
                onClicked: viewModel.goBack()
            }
        }
    }
}
