import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velmorin

// The about page: logo, name and version, the manual update check, the links, the support chat
// and the support address. Logic lives in AboutViewModel; this file only lays out.
Page {
    id: page
    objectName: "aboutPage"

    readonly property var texts: I18n.t.about

    background: Rectangle { color: Theme.pageBackground }

    AboutViewModel {
        id: viewModel
        objectName: "aboutViewModel"
    }

    header: NestedAppBar {
        title: page.texts.pageTitle
        forceElevated: flick.contentY > 0

        ToolButton {
            id: shareButton
            objectName: "buildInfoMenuButton"
            icon.source: "qrc:/Velmorin/assets/icons/logs/share.svg"
            icon.color: Theme.colors.onSurfaceVariant
            display: AbstractButton.IconOnly
            text: I18n.t.general.addToClipboard
            Accessible.name: text
            Accessible.role: Accessible.ButtonMenu
            onClicked: shareMenu.open()

            Menu {
                id: shareMenu
                y: shareButton.height
                MenuItem {
                    objectName: "copyBuildInfoItem"
                    implicitHeight: 48
                    text: I18n.t.general.addToClipboard
                    onTriggered: viewModel.copyBuildInfo()
                }
            }
        }
    }

    component Tile: ItemDelegate {
        id: tile
        property string subtitle: ""
        property string trailingGlyph: ""
        property bool busy: false
        Layout.fillWidth: true
        implicitHeight: subtitle ? 64 : 56
        leftPadding: 24
        rightPadding: 24
        Accessible.name: subtitle ? text + ", " + subtitle : text
        contentItem: RowLayout {
            spacing: 16
            ColumnLayout {
                spacing: 2
                Layout.fillWidth: true
                // Aligned to the layout's start also for Latin texts in right-to-left languages.
                Label {
                    objectName: "aboutTileTitle"
                    text: tile.text
                    horizontalAlignment: Text.AlignLeft
                    color: Theme.colors.onSurface
                    font.pixelSize: 16
                    elide: Text.ElideRight
                    Layout.fillWidth: true
                }
                Label {
                    visible: tile.subtitle !== ""
                    text: tile.subtitle
                    horizontalAlignment: Text.AlignLeft
                    color: Theme.colors.onSurfaceVariant
                    font.pixelSize: 14
                    elide: Text.ElideRight
                    Layout.fillWidth: true
                }
            }
            BusyIndicator {
                visible: tile.busy
                running: visible
                padding: 0
                Layout.preferredWidth: 24
                Layout.preferredHeight: 24
            }
            AppIcon {
                visible: !tile.busy
                glyph: tile.trailingGlyph
                color: Theme.colors.onSurfaceVariant
            }
        }
    }

    component Divider: Rectangle {
        Layout.fillWidth: true
        implicitHeight: 1
        color: Theme.colors.outlineVariant
    }

    Flickable {
        id: flick
        anchors.fill: parent
        contentHeight: column.implicitHeight + 32
        boundsBehavior: Flickable.DragOverBounds
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: column
            width: flick.width
            spacing: 0

            RowLayout {
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 24
                Layout.bottomMargin: 24
                spacing: 16
                AppLogo {
                    Layout.preferredWidth: 100
                    Layout.preferredHeight: 100
                }
                ColumnLayout {
                    spacing: 4
                    Label {
                        objectName: "productName"
                        text: I18n.t.general.appTitle
                        font.pixelSize: 22
                        color: Theme.colors.onSurface
                    }
                    Label {
                        objectName: "versionLabel"
                        text: page.texts.version + " " + viewModel.presentVersion
                        color: Theme.colors.onSurfaceVariant
                    }
                }
            }

            Tile {
                objectName: "checkForUpdateTile"
                visible: viewModel.updateTileShown
                text: page.texts.checkForUpdate
                trailingGlyph: "update"
                busy: viewModel.checking
                onClicked: viewModel.checkForUpdate()
            }
            Divider { visible: viewModel.updateTileShown }
            Tile {
                objectName: "telegramTile"
                text: "Telegram"
                trailingGlyph: "open_in_new"
                onClicked: viewModel.openChannel()
            }
            Tile {
                objectName: "websiteTile"
                text: viewModel.websiteHost
                trailingGlyph: "open_in_new"
                onClicked: viewModel.openWebsite()
            }
            Divider {}
            Tile {
                objectName: "supportChatTile"
                text: I18n.t.support.title
                trailingGlyph: "support_agent"
                onClicked: viewModel.openSupportChat()
            }
            Tile {
                objectName: "supportGroupTile"
                text: page.texts.telegramSupportGroup
                trailingGlyph: "open_in_new"
                onClicked: viewModel.openSupportGroup()
            }
            Tile {
                objectName: "supportEmailTile"
                text: page.texts.supportEmail
                subtitle: viewModel.supportEmail
                trailingGlyph: "content_copy"
                onClicked: viewModel.copySupportEmail()
            }
        }
    }
}
