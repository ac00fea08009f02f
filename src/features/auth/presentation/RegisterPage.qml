import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velmorin

// The registration page: name, e-mail and the password twice, the sign-up button and the way
// to the sign-in page; the app bar's menu empties the fields.
Page {
    id: page
    objectName: "registerPage"

    readonly property var texts: I18n.t.auth.register

    RegisterViewModel {
        id: viewModel
        objectName: "registerViewModel"
    }

    Component.onCompleted: nameField.forceActiveFocus()

    background: Rectangle { color: Theme.pageBackground }
    header: NestedAppBar {
        title: page.texts.title
        forceElevated: flick.contentY > 0
        ToolButton {
            id: menuButton
            objectName: "registerMenuButton"
            icon.source: "qrc:/Velmorin/assets/icons/more_vert.svg"
            icon.color: Theme.colors.onSurfaceVariant
            display: AbstractButton.IconOnly
            text: qsTranslate("QQuickMenu", "More options")
            Accessible.name: text
            onClicked: menu.open()

            FittedMenu {
                id: menu
                objectName: "registerMenu"
                y: menuButton.height
                MenuItem {
                    objectName: "clearAllFieldsItem"
                    text: page.texts.clearAllFields
                    Accessible.name: text
                    onTriggered: viewModel.clearAllFields()
                }
            }
        }
    }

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
                glyph: "auth/person_add"
                color: Theme.colors.primary
                size: 80
            }
            Label {
                Layout.fillWidth: true
                text: page.texts.createAccount
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                font.pixelSize: 26
            }
            AuthTextField {
                id: nameField
                objectName: "nameField"
                Layout.fillWidth: true
                enabled: !viewModel.loading
                label: page.texts.name
                glyph: "auth/person"
                description: viewModel.message
                text: viewModel.name
                onTextEdited: viewModel.name = text
                KeyNavigation.down: emailField
                onAccepted: emailField.forceActiveFocus()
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
                KeyNavigation.up: nameField
                KeyNavigation.down: passwordField
                onAccepted: passwordField.forceActiveFocus()
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 4
                AuthTextField {
                    id: passwordField
                    objectName: "passwordField"
                    Layout.fillWidth: true
                    enabled: !viewModel.loading
                    label: page.texts.password
                    glyph: "lock"
                    description: viewModel.message
                    password: true
                    revealed: viewModel.passwordVisible
                    onRevealToggled: viewModel.passwordVisible = !viewModel.passwordVisible
                    text: viewModel.password
                    onTextEdited: viewModel.password = text
                    KeyNavigation.up: emailField
                    KeyNavigation.down: repeatField
                    onAccepted: repeatField.forceActiveFocus()
                }
                Label {
                    leftPadding: 16
                    text: page.texts.passwordHint
                    font.pixelSize: 12
                    color: Theme.colors.onSurfaceVariant
                }
            }
            AuthTextField {
                id: repeatField
                objectName: "repeatPasswordField"
                Layout.fillWidth: true
                enabled: !viewModel.loading
                label: page.texts.repeatPassword
                glyph: "auth/lock_outline"
                description: viewModel.message
                password: true
                revealed: viewModel.repeatPasswordVisible
                onRevealToggled: viewModel.repeatPasswordVisible = !viewModel.repeatPasswordVisible
                text: viewModel.repeatPassword
                onTextEdited: viewModel.repeatPassword = text
                KeyNavigation.up: passwordField
                KeyNavigation.down: registerButton
                onAccepted: registerButton.forceActiveFocus()
            }
            AuthSubmitButton {
                id: registerButton
                objectName: "registerButton"
                Layout.fillWidth: true
                label: page.texts.registerBtn
                loading: viewModel.loading
                FocusGrowth.factor: 1.05
                scale: FocusGrowth.scale
                Behavior on scale { NumberAnimation { duration: 200 } }
                KeyNavigation.up: repeatField
                KeyNavigation.down: loginLink
                onClicked: viewModel.submit()
            }
            RowLayout {
                Layout.alignment: Qt.AlignHCenter
                spacing: 4
                Label { text: page.texts.haveAccount }
                Button {
                    id: loginLink
                    objectName: "loginLink"
                    flat: true
                    enabled: !viewModel.loading
                    text: page.texts.login
                    Material.foreground: Theme.colors.primary
                    Accessible.name: text
                    FocusGrowth.factor: 1.1
                    scale: FocusGrowth.scale
                    Behavior on scale { NumberAnimation { duration: 200 } }
                    KeyNavigation.up: registerButton
                    Keys.onReturnPressed: clicked()
                    Keys.onEnterPressed: clicked()
                    onClicked: viewModel.openLogin()
                }
            }
        }
    }
}
