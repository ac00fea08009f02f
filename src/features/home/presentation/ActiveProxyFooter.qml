import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velmorin

// The bottom of the home page in narrow windows: the active outbound, the exit IP with its flag
// and details, and the traffic. Collapses while no active outbound is known.
AnimatedVisibility {
    id: root
    objectName: "activeProxyFooter"

    shown: info.activeShown
    padding: 16

    ConnectionInfoViewModel {
        id: info
        objectName: "footerInfoViewModel"
        onOpenDetailsDialog: (detailsDialog.createObject(root) as IpDetailsDialog).open()
    }
    TrafficStatsViewModel {
        id: traffic
        objectName: "footerTrafficViewModel"
        view: root  // figures nobody sees are not followed
    }
    Component {
        id: detailsDialog
        IpDetailsDialog {}
    }

    RowLayout {
        width: parent.width
        spacing: 16

        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            spacing: 8

            InfoProp {
                objectName: "footerOutbound"
                Layout.fillWidth: true
                glyph: "route"
                text: info.outboundName
                semanticLabel: I18n.t.proxies.activeProxySemanticLabel
            }

            RowLayout {
                objectName: "footerIpRow"
                Layout.fillWidth: true
                spacing: 8
                IPCountryFlag {
                    visible: info.ipStatus === "data"
                    countryCode: info.countryCode
                    size: 24
                }
                AppIcon {
                    visible: info.ipStatus !== "data"
                    glyph: info.ipStatus === "error" ? "error" : "public"
                    size: 18
                    color: Theme.colors.onSurfaceVariant
                }
                IPText {
                    objectName: "footerIp"
                    visible: info.ipStatus === "data"
                    Layout.fillWidth: true
                    ip: info.ip
                    onLongPress: info.refreshIp()
                }
                UnknownIPText {
                    objectName: "footerCheckIp"
                    visible: info.ipStatus === "unknownIp" || info.ipStatus === "error"
                    Layout.fillWidth: true
                    text: info.ipStatus === "unknownIp" ? I18n.t.proxies.checkIp : I18n.t.proxies.unknownIp
                    onTap: info.refreshIp()
                }
                ShimmerSkeleton {
                    visible: info.ipStatus === "loading"
                    Layout.fillWidth: true
                    Layout.preferredHeight: 16
                }
            }

            ItemDelegate {
                id: detailsButton
                objectName: "footerDetailsButton"
                Layout.fillWidth: true
                padding: 0
                topPadding: 4
                bottomPadding: 4
                enabled: !info.detailsBusy
                focusPolicy: Qt.StrongFocus
                Accessible.role: Accessible.Button
                Accessible.name: I18n.t.proxies.viewIpDetails
                onClicked: info.openDetails()
                background: Rectangle {
                    radius: 8
                    color: detailsButton.down || detailsButton.hovered ? Theme.colors.surfaceContainerHigh : "transparent"
                    border.width: detailsButton.visualFocus ? 2 : 0
                    border.color: Theme.colors.primary
                }
                contentItem: RowLayout {
                    spacing: 8
                    Item {
                        Layout.preferredWidth: 20
                        Layout.preferredHeight: 20
                        AppIcon {
                            anchors.centerIn: parent
                            visible: !info.detailsBusy
                            glyph: "info"
                            size: 18
                            color: Theme.colors.primary
                        }
                        BusyIndicator {
                            anchors.fill: parent
                            visible: info.detailsBusy
                            running: visible
                            padding: 0
                            Material.accent: Theme.colors.primary
                        }
                    }
                    Label {
                        Layout.fillWidth: true
                        text: I18n.t.proxies.viewIpDetails
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        font.pixelSize: 12
                        font.weight: Font.Medium
                        color: detailsButton.enabled ? Theme.colors.primary : Theme.colors.onSurfaceVariant
                    }
                }
            }
        }

        // The traffic column reads in the opposite direction: its icons stand at the outer edge.
        ColumnLayout {
            objectName: "footerStats"
            Layout.alignment: Qt.AlignTop
            Layout.maximumWidth: root.width / 2
            spacing: 8
            LayoutMirroring.enabled: !I18n.rightToLeft
            LayoutMirroring.childrenInherit: true

            InfoProp {
                objectName: "footerTotal"
                glyph: "data_usage"
                text: traffic.totalTransferred
                semanticLabel: I18n.t.stats.totalTransferred
            }
            InfoProp {
                objectName: "footerSpeed"
                glyph: "download"
                text: traffic.downlinkSpeed
                semanticLabel: I18n.t.stats.speed
            }
            InfoProp {
                objectName: "footerUplink"
                glyph: "upload"
                text: traffic.uplinkSpeed
                semanticLabel: I18n.t.stats.uplink
            }
        }
    }
}
