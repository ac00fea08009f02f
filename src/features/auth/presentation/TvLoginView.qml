import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velmorin

// The sign-in page on a TV device: two field boxes and an on-screen keyboard for a remote
// control. The texts, the visibility, the loading flag and the actions are the page's `form`.
Item {
    id: view
    objectName: "tvLoginView"

    required property var form
    readonly property var texts: I18n.t.auth.login
    // The keys are made anew when the keyboard changes (caps, symbols, the active field): the
    // control key that changed it takes the focus again, and the "1" key the first time.
    property string refocusAction: "autofocus"

    // `parts` twelfths of the width the form and the keyboard share.
    function shareOf(parts) { return (width - 2 * 48 - 40) * parts / 12 }

    TvLoginViewModel {
        id: tv
        objectName: "tvLoginViewModel"
        form: view.form
    }

    // The remote: direction keys move between keys, boxes and buttons; Select, Enter and
    // numeric Enter activate the focused one.
    Keys.onPressed: (event) => {
        const focused = view.Window.activeFocusItem
        if (event.key === Qt.Key_Left || event.key === Qt.Key_Right || event.key === Qt.Key_Up || event.key === Qt.Key_Down) {
            const next = tv.focusNeighbour(view, focused, event.key)
            if (next) next.forceActiveFocus()
            event.accepted = true
        } else if ((event.key === Qt.Key_Select || event.key === Qt.Key_Return || event.key === Qt.Key_Enter)
                   && focused instanceof AbstractButton && focused.enabled) {
            focused.clicked()
            event.accepted = true
        }
    }

    component FieldBox: AbstractButton {
        id: box
        property string label
        property string value
        property string glyph
        property bool active: false
        Layout.fillWidth: true
        implicitHeight: 76
        Accessible.name: label
        Accessible.description: view.form.message
        FocusGrowth.factor: 1.02
        scale: FocusGrowth.scale
        Behavior on scale { NumberAnimation { duration: 120 } }
        background: Rectangle {
            radius: 16
            color: box.activeFocus ? Qt.rgba(Theme.colors.primary.r, Theme.colors.primary.g, Theme.colors.primary.b, 0.12)
                                   : Theme.colors.surfaceContainerHigh
            border.width: box.active || box.activeFocus ? 2 : 1
            border.color: box.active || box.activeFocus ? Theme.colors.primary : Theme.colors.outlineVariant
        }
        contentItem: RowLayout {
            spacing: 12
            AppIcon { glyph: box.glyph; color: Theme.colors.onSurfaceVariant }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Label { text: box.label; font.pixelSize: 12; color: Theme.colors.onSurfaceVariant }
                // The end of a long value stays in view; the line cannot be scrolled.
                Item {
                    Layout.fillWidth: true
                    implicitHeight: valueLabel.implicitHeight
                    clip: true
                    Label {
                        id: valueLabel
                        objectName: box.objectName + "Value"
                        anchors.right: width > parent.width ? parent.right : undefined
                        textFormat: Text.StyledText
                        text: box.escaped(box.value)
                              + (box.active ? "<font color=\"" + Theme.colors.primary + "\">|</font>" : "")
                              + (box.value === "" && !box.active ? "&nbsp;" : "")
                        font.pixelSize: 22
                    }
                }
            }
        }
        function escaped(text) {
            return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/ /g, "&nbsp;")
        }
    }

    component TvKey: AbstractButton {
        id: keyButton
        required property var modelData
        // The width of an ordinary key of the row.
        property real unit: 40
        width: modelData.wide ? 2 * unit : unit
        height: 48
        activeFocusOnTab: true
        text: modelData.face
        Accessible.name: modelData.face !== "" ? modelData.face : modelData.action
        FocusGrowth.factor: 1.07
        scale: FocusGrowth.scale
        Behavior on scale { NumberAnimation { duration: 110 } }
        background: Rectangle {
            radius: 10
            color: keyButton.activeFocus ? Theme.colors.primary
                 : keyButton.modelData.highlighted ? Theme.colors.primaryContainer
                 : keyButton.modelData.accent ? Theme.colors.secondaryContainer
                 : Theme.colors.surfaceContainerHighest
        }
        contentItem: Item {
            readonly property color ink: keyButton.activeFocus ? Theme.colors.onPrimary
                                       : keyButton.modelData.highlighted ? Theme.colors.onPrimaryContainer
                                       : keyButton.modelData.accent ? Theme.colors.onSecondaryContainer
                                       : Theme.colors.onSurface
            AppIcon {
                anchors.centerIn: parent
                visible: keyButton.modelData.icon !== ""
                glyph: keyButton.modelData.icon
                color: parent.ink
            }
            Label {
                anchors.fill: parent
                visible: keyButton.modelData.icon === ""
                text: keyButton.modelData.face
                color: parent.ink
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: 9
                font.pixelSize: 18
            }
        }
        onClicked: {
            view.refocusAction = modelData.action
            tv.press(modelData)
        }
        Component.onCompleted: {
            if (view.refocusAction === "autofocus" ? modelData.autofocus
                                                   : modelData.action === view.refocusAction && modelData.action !== "insert")
                forceActiveFocus()
        }
    }

    // Inside 48 px side and 24 px top and bottom margins: the form, a 40 px gap, the keyboard.
    RowLayout {
        anchors.centerIn: parent
        height: Math.min(implicitHeight, parent.height - 48)
        spacing: 40

        ColumnLayout {
            Layout.alignment: Qt.AlignVCenter
            Layout.fillWidth: false
            Layout.preferredWidth: Math.min(430, view.shareOf(5))
            spacing: 16

            Rectangle {
                Layout.alignment: Qt.AlignHCenter
                width: 68; height: 68; radius: 34
                color: Theme.colors.primaryContainer
                AppIcon { anchors.centerIn: parent; glyph: "key"; color: Theme.colors.onPrimaryContainer; size: 32 }
            }
            Label {
                Layout.fillWidth: true
                text: view.texts.subtitle
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                font.pixelSize: 26
                font.weight: Font.DemiBold
            }
            FieldBox {
                objectName: "tvEmailBox"
                label: view.texts.email
                glyph: "mail"
                value: tv.emailText
                active: tv.emailActive
                onClicked: tv.activateEmail()
            }
            FieldBox {
                objectName: "tvPasswordBox"
                label: I18n.t.auth.register.password
                glyph: "lock"
                value: tv.passwordText
                active: !tv.emailActive
                onClicked: tv.activatePassword()
            }
            AuthSubmitButton {
                objectName: "tvLoginButton"
                Layout.fillWidth: true
                Layout.preferredHeight: 60
                label: view.texts.loginBtn
                loading: view.form.loading
                FocusGrowth.factor: 1.05
                scale: FocusGrowth.scale
                Behavior on scale { NumberAnimation { duration: 120 } }
                onClicked: view.form.submit()
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 12
                Repeater {
                    model: [
                        { name: "tvForgotButton", text: view.texts.forgotPassword, always: true },
                        { name: "tvRegisterButton", text: view.texts["register"], always: false }
                    ]
                    delegate: Button {
                        required property var modelData
                        objectName: modelData.name
                        Layout.fillWidth: true
                        text: modelData.text
                        enabled: modelData.always || !view.form.loading
                        Accessible.name: text
                        Material.background: Theme.colors.secondaryContainer
                        Material.foreground: Theme.colors.onSecondaryContainer
                        FocusGrowth.factor: 1.08
                        scale: FocusGrowth.scale
                        Behavior on scale { NumberAnimation { duration: 120 } }
                        onClicked: modelData.always ? view.form.openRecovery() : view.form.openRegistration()
                    }
                }
            }
        }

        Rectangle {
            objectName: "tvKeyboard"
            Layout.alignment: Qt.AlignVCenter
            Layout.fillWidth: false
            Layout.preferredWidth: Math.min(540, view.shareOf(7))
            implicitHeight: keyRows.implicitHeight + 32
            radius: 26
            color: Theme.colors.surfaceContainer

            Column {
                id: keyRows
                x: 16
                y: 16
                width: parent.width - 32
                spacing: 3
                Repeater {
                    model: tv.rows
                    delegate: Row {
                        id: keyRow
                        required property var modelData
                        // A wide key counts as two.
                        readonly property real unit: (keyRows.width - 3 * (modelData.length - 1))
                                                     / modelData.reduce((n, k) => n + (k.wide ? 2 : 1), 0)
                        spacing: 3
                        Repeater {
                            model: keyRow.modelData
                            delegate: TvKey {
                                unit: keyRow.unit
                                objectName: "tvKey_" + (modelData.face !== "" ? modelData.face : modelData.action)
                            }
                        }
                    }
                }
            }
        }
    }
}
