import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velmorin

// The bottom of the wide navigation rail: the connection card and the traffic, compact or
// expanded as the user last chose.
Pane {
    id: root
    objectName: "sideBarStatsOverview"

    padding: 16
    background: null

    TrafficStatsViewModel {
        id: traffic
        objectName: "sideBarTrafficViewModel"
        view: root  // figures nobody sees are not followed
        followsExpanded: true
    }

    readonly property color upColor: "#4CAF50"

    contentItem: ColumnLayout {
        spacing: 0

        Button {
            id: toggle
            objectName: "showMoreToggle"
            flat: true
            implicitHeight: 18
            topInset: 0
            bottomInset: 0
            topPadding: 0
            bottomPadding: 0
            leftPadding: 4
            rightPadding: 4
            Layout.alignment: Qt.AlignLeft
            Accessible.name: traffic.expanded ? I18n.t.general.showLess : I18n.t.general.showMore
            onClicked: traffic.toggleExpanded()
            // Flat and low: the toolkit's focus shade does not show, so a ring marks the focus.
            background: Rectangle {
                objectName: "showMoreFocusRing"
                radius: 4
                color: toggle.hovered ? Theme.colors.surfaceContainerHigh : "transparent"
                border.width: toggle.visualFocus ? 2 : 0
                border.color: Theme.colors.primary
            }
            contentItem: RowLayout {
                spacing: 4
                AppIcon {
                    glyph: "chevron"
                    size: 14
                    color: Theme.colors.primary
                    rotation: traffic.expanded ? 360 : 180
                    Behavior on rotation { NumberAnimation { duration: 250 } }
                }
                AnimatedText {
                    objectName: "showMoreText"
                    text: traffic.expanded ? I18n.t.general.showLess : I18n.t.general.showMore
                    color: Theme.colors.primary
                    font.pixelSize: 12
                }
            }
        }

        ConnectionStatsCard {
            Layout.fillWidth: true
            Layout.topMargin: 4
        }

        Item {
            Layout.fillWidth: true
            Layout.topMargin: 8
            implicitHeight: traffic.expanded ? expanded.implicitHeight : compact.implicitHeight

            StatsCard {
                id: compact
                objectName: "compactTraffic"
                width: parent.width
                opacity: traffic.expanded ? 0 : 1
                visible: opacity > 0
                Behavior on opacity { NumberAnimation { duration: 250 } }
                title: I18n.t.stats.traffic

                StatsRow {
                    objectName: "compactSpeed"
                    semanticLabel: I18n.t.stats.speed
                    value: traffic.downlinkSpeed
                    label: Component { AppIcon { glyph: "speed"; size: 16; color: Theme.colors.onSurfaceVariant } }
                }
                StatsRow {
                    objectName: "compactTotal"
                    semanticLabel: I18n.t.stats.totalTransferred
                    value: traffic.totalTransferred
                    label: Component { AppIcon { glyph: "data_usage"; size: 16; color: Theme.colors.onSurfaceVariant } }
                }
            }

            ColumnLayout {
                id: expanded
                objectName: "expandedTraffic"
                width: parent.width
                spacing: 8
                opacity: traffic.expanded ? 1 : 0
                visible: opacity > 0
                Behavior on opacity { NumberAnimation { duration: 250 } }

                StatsCard {
                    Layout.fillWidth: true
                    title: I18n.t.stats.trafficLive
                    StatsRow {
                        semanticLabel: I18n.t.stats.uplink
                        value: traffic.uplinkSpeed
                        label: Component { Label { text: "↑"; color: root.upColor; font.pixelSize: 12 } }
                    }
                    StatsRow {
                        semanticLabel: I18n.t.stats.downlink
                        value: traffic.downlinkSpeed
                        label: Component { Label { text: "↓"; color: Theme.colors.error; font.pixelSize: 12 } }
                    }
                }
                StatsCard {
                    Layout.fillWidth: true
                    title: I18n.t.stats.trafficTotal
                    StatsRow {
                        semanticLabel: I18n.t.stats.uplinkTotal
                        value: traffic.uplinkTotal
                        label: Component { Label { text: "↑"; color: root.upColor; font.pixelSize: 12 } }
                    }
                    StatsRow {
                        semanticLabel: I18n.t.stats.downlinkTotal
                        value: traffic.downlinkTotal
                        label: Component { Label { text: "↓"; color: Theme.colors.error; font.pixelSize: 12 } }
                    }
                }
            }
        }
    }
}
