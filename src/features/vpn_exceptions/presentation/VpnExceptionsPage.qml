import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velmorin

// The VPN exceptions page: the switch, the entry field with its two add buttons, and the
// "Always via VPN" and "Always direct" lists side by side. Shown above the shell, so it draws
// its own toasts and dialogs.
Page {
    id: page
    objectName: "vpnExceptionsPage"

    VpnExceptionsViewModel {
        objectName: "vpnExceptionsViewModel"
        id: viewModel
        context: overlay.context
        onFieldFocusRequested: entryField.forceActiveFocus()
    }

    readonly property var texts: I18n.t.settings.vpnExceptions

    background: Rectangle { color: Theme.pageBackground }

    header: ToolBar {
        implicitHeight: 56
        Material.elevation: 0
        Material.background: Theme.pageBackground
        Material.foreground: Theme.colors.onSurface
        leftPadding: 4
        rightPadding: 4
        Accessible.role: Accessible.ToolBar
        Accessible.name: page.texts.pageTitle

        RowLayout {
            anchors.fill: parent
            spacing: 4
            ToolButton {
                objectName: "closeButton"
                icon.source: "qrc:/Velmorin/assets/icons/close.svg"
                icon.color: Theme.colors.onSurfaceVariant
                display: AbstractButton.IconOnly
                text: qsTranslate("QPlatformTheme", "Close")
                Accessible.name: text
                onClicked: viewModel.close()
            }
            Label {
                Layout.fillWidth: true
                text: page.texts.pageTitle
                elide: Label.ElideRight
                textFormat: Text.PlainText
                font.pixelSize: 22
            }
            ToolButton {
                id: menuButton
                objectName: "exceptionsMenuButton"
                icon.source: "qrc:/Velmorin/assets/icons/more_vert.svg"
                icon.color: Theme.colors.onSurfaceVariant
                display: AbstractButton.IconOnly
                text: qsTranslate("QQuickMenu", "More options")
                Accessible.name: text
                onClicked: menu.open()

                FittedMenu {
                    id: menu
                    objectName: "exceptionsMenu"
                    y: menuButton.height
                    MenuItem {
                        objectName: "pasteToVpnItem"
                        text: page.texts.pasteToVpn
                        Accessible.name: text
                        onTriggered: viewModel.paste(true)
                    }
                    MenuItem {
                        objectName: "pasteToDirectItem"
                        text: page.texts.pasteToDirect
                        Accessible.name: text
                        onTriggered: viewModel.paste(false)
                    }
                    MenuItem {
                        objectName: "clearAllItem"
                        visible: !viewModel.listsEmpty
                        height: visible ? implicitHeight : 0
                        text: page.texts.clearAll
                        Accessible.name: text
                        onTriggered: viewModel.clearLists()
                    }
                }
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        SwitchDelegate {
            objectName: "exclusionsSwitch"
            Layout.fillWidth: true
            text: page.texts.enable
            checked: viewModel.exclusionsEnabled
            Accessible.name: text
            onToggled: viewModel.setExclusionsEnabled(checked)
        }

        TipCard {
            objectName: "exceptionsTip"
            text: page.texts.tip
        }

        OutlinedTextField {
            id: entryField
            objectName: "entryField"
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: 8
            placeholderText: page.texts.inputHint
            text: viewModel.fieldText
            inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
            EnterKey.type: Qt.EnterKeyDone
            dense: true
            Accessible.name: page.texts.inputHint
            Accessible.description: viewModel.errorText
            onTextEdited: viewModel.editField(text)
            onAccepted: viewModel.submit(false)
        }
        Label {
            objectName: "entryError"
            visible: viewModel.errorText !== ""
            Layout.fillWidth: true
            Layout.leftMargin: 28
            Layout.rightMargin: 16
            text: viewModel.errorText
            color: Theme.colors.error
            font.pixelSize: 12
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: 8
            Layout.bottomMargin: 8
            spacing: 8

            Repeater {
                model: [{ name: "addViaVpnButton", label: page.texts.btnVpn, viaVpn: true },
                        { name: "addDirectButton", label: page.texts.btnDirect, viaVpn: false }]
                delegate: Button {
                    id: addButton
                    required property var modelData
                    objectName: modelData.name
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    text: modelData.label
                    Material.background: Theme.colors.secondaryContainer
                    Material.foreground: Theme.colors.onSecondaryContainer
                    Material.elevation: 0
                    Accessible.name: text
                    onClicked: viewModel.submit(modelData.viaVpn)
                    contentItem: RowLayout {
                        spacing: 8
                        Item { Layout.fillWidth: true }
                        AppIcon { glyph: "add"; size: 18; color: addButton.Material.foreground }
                        Label {
                            Layout.fillWidth: implicitWidth > addButton.availableWidth - 26
                            Layout.maximumWidth: addButton.availableWidth - 26
                            text: addButton.text
                            elide: Text.ElideRight
                            color: addButton.Material.foreground
                            textFormat: Text.PlainText
                        }
                        Item { Layout.fillWidth: true }
                    }
                }
            }
        }

        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Theme.colors.outlineVariant }

        // Both lists empty: one placeholder over the whole width.
        ColumnLayout {
            objectName: "emptyPlaceholder"
            visible: viewModel.listsEmpty
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 8
            Item { Layout.fillHeight: true }
            AppIcon {
                glyph: "route"
                size: 64
                color: Theme.colors.onSurfaceVariant
                Layout.alignment: Qt.AlignHCenter
            }
            Label {
                Layout.alignment: Qt.AlignHCenter
                text: page.texts.emptyListTitle
                font.pixelSize: 18
                textFormat: Text.PlainText
            }
            Label {
                Layout.fillWidth: true
                Layout.leftMargin: 32
                Layout.rightMargin: 32
                horizontalAlignment: Text.AlignHCenter
                text: page.texts.emptyListMsg
                color: Theme.colors.onSurfaceVariant
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
            }
            Item { Layout.fillHeight: true }
        }

        RowLayout {
            objectName: "exceptionColumns"
            visible: !viewModel.listsEmpty
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0

            ExceptionsColumn {
                objectName: "viaVpnColumn"
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.preferredWidth: 1
                title: page.texts.columnVpn
                glyph: "vpn_lock"
                rows: viewModel.viaVpnRows
                viaVpn: true
                onMoveRequested: value => viewModel.move(value, true)
                onRemoveRequested: value => viewModel.remove(value, true)
            }
            Rectangle { Layout.fillHeight: true; implicitWidth: 1; color: Theme.colors.outlineVariant }
            ExceptionsColumn {
                objectName: "directColumn"
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.preferredWidth: 1
                title: page.texts.columnDirect
                glyph: "public"
                rows: viewModel.directRows
                viaVpn: false
                onMoveRequested: value => viewModel.move(value, false)
                onRemoveRequested: value => viewModel.remove(value, false)
            }
        }
    }

    AppOverlay { id: overlay }
}
