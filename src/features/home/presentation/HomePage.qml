import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velmorin

// The first page of the shell: the title bar (postponed update, support chat, connection mode,
// refresh), the card of the selected server, the connect button with the delay chip, and in
// narrow windows the footer with the active outbound, the exit IP and the traffic.
Page {
    id: page
    objectName: "homePage"

    HomeViewModel {
        id: viewModel
        objectName: "homeViewModel"
        windowWidth: page.Window.window ? page.Window.window.width : page.width
    }

    background: Rectangle { color: Theme.pageBackground }

    header: NestedAppBar {
        title: I18n.t.general.appTitle
        forceElevated: body.contentY > 0
        titleTrailing: Component { AppVersionLabel {} }

        AppUpdateButton {}
        SupportChatButton {}
        ToolButton {
            objectName: "quickSettingsButton"
            display: AbstractButton.IconOnly
            icon.source: "qrc:/Velmorin/assets/icons/tune.svg"
            icon.color: Theme.colors.onSurfaceVariant
            text: I18n.t.config.quickSettings
            Accessible.name: text
            ToolTip.visible: hovered || visualFocus
            ToolTip.text: text
            ToolTip.delay: 500
            onClicked: viewModel.openQuickSettings()
        }
        ToolButton {
            objectName: "refreshButton"
            display: AbstractButton.IconOnly
            icon.source: "qrc:/Velmorin/assets/icons/boot-refresh.svg"
            icon.color: Theme.colors.onSurfaceVariant
            text: I18n.t.general.refreshServers
            Accessible.name: text
            ToolTip.visible: hovered || visualFocus
            ToolTip.text: text
            ToolTip.delay: 500
            onClicked: viewModel.refresh()
        }
    }

    Flickable {
        id: body
        objectName: "homeBody"
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(height, content.implicitHeight)
        boundsBehavior: Flickable.DragOverBounds
        // Clipped only while the content is larger than the view or moves: a clip draws what it
        // holds in render pipelines of their own, which a still page that fits does not need.
        clip: contentHeight > height || moving

        ColumnLayout {
            id: content
            width: body.width
            height: body.contentHeight
            spacing: 0

            BusyIndicator {
                objectName: "homeLoading"
                visible: viewModel.listState === "loading"
                running: visible
                Layout.alignment: Qt.AlignCenter
                Layout.fillHeight: true
            }

            SliverErrorBodyPlaceholder {
                objectName: "homeError"
                visible: viewModel.listState === "error"
                icon: "error"
                message: viewModel.errorText
            }

            Loader {
                objectName: "homeContent"
                active: viewModel.listState === "data"
                visible: active
                Layout.fillWidth: true
                Layout.fillHeight: true
                sourceComponent: ColumnLayout {
                    spacing: 0

                    ServerSelector {
                        Layout.fillWidth: true
                        Layout.maximumWidth: 560
                        Layout.alignment: Qt.AlignHCenter
                        Layout.margins: 16
                    }

                    Item {
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        implicitHeight: center.implicitHeight + 32
                        ColumnLayout {
                            id: center
                            anchors.centerIn: parent
                            spacing: 16
                            ConnectionButton {
                                Layout.alignment: Qt.AlignHCenter
                            }
                            ActiveProxyDelayIndicator {
                                Layout.alignment: Qt.AlignHCenter
                            }
                        }
                    }

                    Loader {
                        active: viewModel.footerShown
                        visible: active
                        Layout.fillWidth: true
                        sourceComponent: ActiveProxyFooter {}
                    }
                }
            }
        }
    }
}
