import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velmorin

// The shell's destinations as a vertical rail: icons only (collapsed, 72 wide) or icons with
// their labels (extended; also the drawer's content). The session-expired dot sits on the
// Account icon. An optional trailing view fills the rest of the rail, bottom-aligned.
Rectangle {
    id: rail

    property bool extended: false
    // [{label, icon, dot}]
    property var destinations: []
    // -1: none selected.
    property int selectedIndex: -1
    // Object names of the destinations: prefix + index.
    property string namePrefix: "railDestination_"
    property Component trailing: null

    signal selected(int index)

    color: Theme.pageBackground

    ColumnLayout {
        anchors.fill: parent
        anchors.topMargin: 12
        anchors.bottomMargin: 12
        spacing: rail.extended ? 2 : 8

        Repeater {
            model: rail.destinations

            delegate: AbstractButton {
                id: destination

                required property var modelData
                required property int index
                readonly property bool current: index === rail.selectedIndex

                objectName: rail.namePrefix + index
                Layout.fillWidth: true
                Layout.leftMargin: rail.extended ? 12 : 0
                Layout.rightMargin: rail.extended ? 12 : 0
                implicitHeight: rail.extended ? 56 : 56
                focusPolicy: Qt.StrongFocus
                text: modelData.label
                Accessible.role: Accessible.PageTab
                Accessible.name: modelData.label
                Accessible.description: modelData.dot ? I18n.t.errors.sessionExpired : ""
                Accessible.selected: current
                onClicked: rail.selected(index)

                // Only while the rail shows: a rail hidden by the drawer layout keeps its
                // hover and would leave the tool tip standing over the new layout.
                ToolTip.visible: !rail.extended && destination.visible && (hovered || visualFocus)
                ToolTip.text: modelData.label
                ToolTip.delay: 500

                background: Item {
                    // The selection pill: around the icon when collapsed, the whole row when
                    // extended. Plain geometry, no anchors switched by binding: an anchor that
                    // goes undefined leaves the item where the old one put it after a resize.
                    Rectangle {
                        id: pill
                        x: rail.extended ? 0 : (parent.width - width) / 2
                        y: rail.extended ? 0 : (parent.height - height) / 2
                        width: rail.extended ? parent.width : 56
                        height: rail.extended ? parent.height : 32
                        radius: height / 2
                        color: destination.current ? Theme.colors.secondaryContainer
                                                   : destination.hovered ? Theme.colors.surfaceContainerHighest
                                                                         : "transparent"
                        border.width: destination.visualFocus ? 2 : 0
                        border.color: Theme.colors.primary
                    }
                }

                contentItem: Item {
                    implicitWidth: rail.extended ? row.implicitWidth : 56
                    implicitHeight: 32

                    Row {
                        id: row
                        anchors.verticalCenter: parent.verticalCenter
                        x: !rail.extended ? (parent.width - width) / 2
                                          : LayoutMirroring.enabled ? parent.width - width - 16 : 16
                        spacing: 12

                        Item {
                            width: 24
                            height: 24
                            AppIcon {
                                anchors.fill: parent
                                glyph: destination.modelData.icon
                                color: destination.current ? Theme.colors.onSecondaryContainer
                                                           : Theme.colors.onSurfaceVariant
                            }
                            // The session-expired dot: 8 x 8, 2 px above and right of the icon's
                            // top-right corner, not clipped.
                            Rectangle {
                                objectName: "sessionExpiredDot"
                                visible: destination.modelData.dot
                                x: parent.width + 2 - width
                                y: -2
                                width: 8
                                height: 8
                                radius: 4
                                color: "#FF5252"
                            }
                        }
                        Label {
                            visible: rail.extended
                            anchors.verticalCenter: parent.verticalCenter
                            width: rail.width - 24 - 16 - 24 - 12 - 16
                            text: destination.modelData.label
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.pixelSize: 14
                            font.weight: destination.current ? Font.DemiBold : Font.Medium
                            color: destination.current ? Theme.colors.onSecondaryContainer
                                                       : Theme.colors.onSurfaceVariant
                        }
                    }
                }
            }
        }

        Loader {
            Layout.fillWidth: true
            Layout.fillHeight: true
            active: rail.trailing !== null
            sourceComponent: Item {
                Loader {
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    sourceComponent: rail.trailing
                }
            }
        }
        Item {
            visible: rail.trailing === null
            Layout.fillHeight: true
        }
    }
}
