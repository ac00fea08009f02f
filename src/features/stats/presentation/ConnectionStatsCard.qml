import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velmorin

// The side bar's connection card: the active outbound, the exit IP, and the button that opens
// the IP details.
ColumnLayout {
    id: root
    objectName: "connectionStatsCard"

    spacing: 8

    ConnectionInfoViewModel {
        id: info
        objectName: "sideBarInfoViewModel"
        onOpenDetailsDialog: (detailsDialog.createObject(root) as IpDetailsDialog).open()
    }
    Component {
        id: detailsDialog
        IpDetailsDialog {}
    }

    StatsCard {
        Layout.fillWidth: true
        title: I18n.t.stats.connection

        StatsRow {
            objectName: "sideBarOutbound"
            value: info.outboundName
            label: Component { AppIcon { glyph: "route"; size: 16; color: Theme.colors.onSurfaceVariant } }
        }
        StatsRow {
            objectName: "sideBarIp"
            value: info.ipStatus === "data" ? info.ip : ""
            label: Component {
                Item {
                    implicitWidth: info.ipStatus === "data" ? 32 : 16
                    implicitHeight: info.ipStatus === "data" ? 32 : 16
                    IPCountryFlag {
                        visible: info.ipStatus === "data"
                        countryCode: info.countryCode
                        size: 32
                    }
                    AppIcon {
                        visible: info.ipStatus !== "data"
                        glyph: info.ipStatus === "error" ? "error" : "public"
                        size: 16
                        color: Theme.colors.onSurfaceVariant
                    }
                }
            }
            dataView: Component {
                Item {
                    implicitHeight: 18
                    IPText {
                        anchors.fill: parent
                        visible: info.ipStatus === "data"
                        horizontalAlignment: Text.AlignRight
                        ip: info.ip
                        onLongPress: info.refreshIp()
                    }
                    ShimmerSkeleton {
                        anchors.fill: parent
                        visible: info.ipStatus === "loading"
                    }
                    UnknownIPText {
                        objectName: "sideBarCheckIp"
                        anchors.fill: parent
                        visible: info.ipStatus === "unknownIp" || info.ipStatus === "error"
                        horizontalAlignment: Text.AlignRight
                        small: true
                        text: info.ipStatus === "unknownIp" ? I18n.t.proxies.checkIp : I18n.t.proxies.unknownIp
                        onTap: info.refreshIp()
                    }
                }
            }
        }
    }

    Button {
        id: detailsButton
        objectName: "sideBarDetailsButton"
        Layout.alignment: Qt.AlignLeft
        flat: true
        enabled: !info.detailsBusy
        leftPadding: 8
        rightPadding: 8
        topInset: 0
        bottomInset: 0
        implicitHeight: 32
        text: I18n.t.proxies.viewIpDetails
        Accessible.name: text
        font.pixelSize: 12
        icon.source: info.detailsBusy ? "" : "qrc:/Velmorin/assets/icons/info.svg"
        icon.width: 16
        icon.height: 16
        icon.color: Theme.colors.primary
        Material.foreground: Theme.colors.primary
        onClicked: info.openDetails()
        BusyIndicator {
            visible: info.detailsBusy
            running: visible
            width: 16
            height: 16
            padding: 0
            anchors.verticalCenter: parent.verticalCenter
            x: 8
            Material.accent: Theme.colors.primary
        }
    }
}
