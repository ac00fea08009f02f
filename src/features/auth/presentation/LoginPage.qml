import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velmorin

// The sign-in page: e-mail and password, the sign-in button, and the ways to recovery and to
// registration. Windows at least 900 px wide get the larger layout with focus frames; a TV
// device gets the remote-control view instead of both.
Page {
    id: page
    objectName: "loginPage"

    readonly property var texts: I18n.t.auth.login
    readonly property bool wide: !viewModel.tvMode
                                 && (page.Window.window ? page.Window.window.width : page.width) >= 900

    LoginViewModel {
        id: viewModel
        objectName: "loginViewModel"
        onEmailFocusRequested: emailField.forceActiveFocus()
        onPasswordFocusRequested: passwordField.forceActiveFocus()
        onFocusReleaseRequested: page.forceActiveFocus()
    }

    Component.onCompleted: if (!viewModel.tvMode) emailField.forceActiveFocus()

    background: Rectangle { color: Theme.pageBackground }
    header: NestedAppBar { visible: !viewModel.tvMode; title: page.texts.title; forceElevated: flick.contentY > 0 }

    Loader {
        anchors.fill: parent
        active: viewModel.tvMode
        sourceComponent: TvLoginView { form: viewModel }
    }

    // A field's frame in the wide layout: primary border while focused.
    component FocusFrame: Rectangle {
        property bool focused: false
        radius: 18
        color: page.wide ? Theme.colors.surface : "transparent"
        border.width: !page.wide ? 0 : focused ? 3 : 1.5
        border.color: focused ? Theme.colors.primary : Qt.rgba(0.5, 0.5, 0.5, 0.15)
        FocusGrowth.factor: page.wide ? 1.03 : 1
        FocusGrowth.active: focused
        scale: FocusGrowth.scale
        Behavior on scale { NumberAnimation { duration: 120 } }
    }

    Flickable {
        id: flick
        anchors.fill: parent
        visible: !viewModel.tvMode
        contentHeight: form.implicitHeight + form.anchors.topMargin * 2
        boundsBehavior: Flickable.DragOverBounds
        clip: true
        ScrollBar.vertical: ScrollBar {}

        // Keeps a focused field of the wide layout at 0.3 of the visible height.
        function reveal(item) {
            if (!page.wide) return
            const y = item.mapToItem(flick.contentItem, 0, 0).y
            const target = Math.max(0, Math.min(y - flick.height * 0.3, flick.contentHeight - flick.height))
            revealAnimation.to = target
            revealAnimation.restart()
        }
        NumberAnimation { id: revealAnimation; target: flick; property: "contentY"; duration: 180; easing.type: Easing.OutCubic }

        ColumnLayout {
            id: form
            width: Math.min(page.wide ? 640 : 420, flick.width - 2 * (page.wide ? 72 : 24))
            x: (flick.width - width) / 2
            anchors.top: parent.top
            anchors.topMargin: page.wide ? 40 : 24
            spacing: 16

            AppIcon {
                Layout.alignment: Qt.AlignHCenter
                glyph: "key"
                color: Theme.colors.primary
                size: page.wide ? 96 : 80
            }
            Label {
                Layout.fillWidth: true
                text: page.texts.subtitle
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                font.pixelSize: page.wide ? 32 : 26
            }

            FocusFrame {
                Layout.fillWidth: true
                implicitHeight: emailField.implicitHeight
                focused: emailField.activeFocus
                AuthTextField {
                    id: emailField
                    objectName: "emailField"
                    anchors.fill: parent
                    enabled: !viewModel.loading
                    label: page.texts.email
                    glyph: "mail"
                    description: viewModel.message
                    outlined: !page.wide
                    text: viewModel.email
                    onTextEdited: viewModel.email = text
                    inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
                    font.pixelSize: page.wide ? 22 : 16
                    KeyNavigation.down: passwordField
                    Keys.onReturnPressed: passwordField.forceActiveFocus()
                    Keys.onEnterPressed: passwordField.forceActiveFocus()
                    Keys.onSelectPressed: passwordField.forceActiveFocus()
                    onActiveFocusChanged: if (activeFocus) flick.reveal(this)
                }
            }

            FocusFrame {
                Layout.fillWidth: true
                implicitHeight: passwordField.implicitHeight
                focused: passwordField.activeFocus
                AuthTextField {
                    id: passwordField
                    objectName: "passwordField"
                    anchors.fill: parent
                    enabled: !viewModel.loading
                    label: I18n.t.auth.register.password
                    glyph: "lock"
                    description: viewModel.message
                    outlined: !page.wide
                    password: true
                    revealed: viewModel.passwordVisible
                    onRevealToggled: viewModel.passwordVisible = !viewModel.passwordVisible
                    text: viewModel.password
                    onTextEdited: viewModel.password = text
                    font.pixelSize: page.wide ? 22 : 16
                    KeyNavigation.up: emailField
                    KeyNavigation.down: forgotButton
                    Keys.onReturnPressed: page.wide ? loginButton.forceActiveFocus() : viewModel.submit()
                    Keys.onEnterPressed: page.wide ? loginButton.forceActiveFocus() : viewModel.submit()
                    Keys.onSelectPressed: page.wide ? loginButton.forceActiveFocus() : viewModel.submit()
                    onActiveFocusChanged: if (activeFocus) flick.reveal(this)
                }
            }

            FocusFrame {
                Layout.alignment: page.wide ? Qt.AlignHCenter : Qt.AlignRight
                implicitWidth: forgotButton.implicitWidth + (page.wide ? 20 : 0)
                implicitHeight: forgotButton.implicitHeight + (page.wide ? 12 : 0)
                focused: forgotButton.activeFocus
                Button {
                    id: forgotButton
                    objectName: "forgotPasswordButton"
                    anchors.centerIn: parent
                    flat: true
                    text: page.texts.forgotPassword
                    Accessible.name: text
                    KeyNavigation.up: passwordField
                    KeyNavigation.down: loginButton
                    Keys.onReturnPressed: clicked()
                    Keys.onEnterPressed: clicked()
                    Keys.onSelectPressed: clicked()
                    onClicked: viewModel.openRecovery()
                }
            }

            AuthSubmitButton {
                id: loginButton
                objectName: "loginButton"
                Layout.fillWidth: true
                Layout.minimumHeight: page.wide ? 64 : 0
                label: page.texts.loginBtn
                loading: viewModel.loading
                font.pixelSize: page.wide ? 22 : 15
                Material.elevation: page.wide ? (activeFocus ? 10 : 2) : 2
                FocusGrowth.factor: 1.05
                scale: FocusGrowth.scale
                Behavior on scale { NumberAnimation { duration: 150; easing.type: Easing.OutCubic } }
                KeyNavigation.up: forgotButton
                KeyNavigation.down: registerButton
                onClicked: viewModel.submit()
            }

            GridLayout {
                Layout.fillWidth: true
                columns: page.wide ? 1 : 2
                rowSpacing: 8
                Label {
                    Layout.alignment: page.wide ? Qt.AlignHCenter : (Qt.AlignRight | Qt.AlignVCenter)
                    Layout.fillWidth: !page.wide
                    horizontalAlignment: page.wide ? Text.AlignHCenter : Text.AlignRight
                    text: page.texts.noAccount
                }
                Button {
                    id: registerButton
                    objectName: "registerButton"
                    Layout.fillWidth: page.wide
                    Layout.minimumHeight: page.wide ? 56 : 0
                    flat: !page.wide
                    // Tonal in the wide layout.
                    Material.background: page.wide ? Theme.colors.secondaryContainer : "transparent"
                    Material.foreground: page.wide ? Theme.colors.onSecondaryContainer : Theme.colors.primary
                    enabled: !viewModel.loading
                    text: page.texts["register"]
                    Accessible.name: text
                    FocusGrowth.factor: page.wide ? 1.05 : 1.1
                    scale: FocusGrowth.scale
                    Behavior on scale { NumberAnimation { duration: page.wide ? 150 : 200 } }
                    KeyNavigation.up: loginButton
                    Keys.onReturnPressed: clicked()
                    Keys.onEnterPressed: clicked()
                    Keys.onSelectPressed: clicked()
                    onClicked: viewModel.openRegistration()
                }
            }
        }
    }
}
