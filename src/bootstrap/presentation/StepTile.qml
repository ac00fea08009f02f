import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velmorin

// One boot row: a status mark, the label and a status word. Stage rows are indented further and
// use a smaller label, as sub-rows of the backend row. Fades in when first listed.
Item {
    id: tile

    required property var vm
    required property var row
    readonly property string status: row.status
    readonly property color markColor: status === "done" ? vm.colors.success
                                     : status === "failed" ? vm.colors.error
                                     : status === "skipped" ? vm.colors.warning
                                     : status === "running" ? vm.colors.accent : vm.colors.border
    readonly property string word: status === "done" ? "ok"
                                 : status === "failed" ? vm.texts["screen.statusError"]
                                 : status === "skipped" ? vm.texts["screen.statusSkipped"]
                                 : status === "running" ? (row.isStage ? vm.texts["screen.statusChecking"]
                                                                        : vm.texts["screen.statusInitializing"])
                                 : ""

    implicitHeight: 28
    Accessible.role: Accessible.StaticText
    Accessible.name: word !== "" ? row.label + ": " + word : row.label

    opacity: row.fresh ? 0 : 1
    Component.onCompleted: if (row.fresh) fadeIn.start()
    NumberAnimation on opacity {
        id: fadeIn
        running: false
        to: 1
        duration: 260
        easing.type: Easing.OutCubic
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: tile.row.isStage ? 28 : 4
        spacing: 10

        Item {
            implicitWidth: 16
            implicitHeight: 16
            Rectangle {
                anchors.centerIn: parent
                visible: tile.status === "pending"
                width: 6; height: 6; radius: 3
                color: tile.vm.colors.border
            }
            BusyIndicator {
                anchors.centerIn: parent
                visible: tile.status === "running"
                running: visible
                width: 22; height: 22
                padding: 2
                Material.accent: tile.vm.colors.accent
            }
            BootIcon {
                anchors.centerIn: parent
                visible: tile.status === "done" || tile.status === "failed" || tile.status === "skipped"
                glyph: tile.status === "done" ? "boot-check" : tile.status === "failed" ? "boot-close" : "boot-minus"
                size: 16
                color: tile.markColor
            }
        }
        Label {
            objectName: "rowLabel"
            text: tile.row.label
            elide: Text.ElideRight
            Layout.fillWidth: true
            font.pixelSize: tile.row.isStage ? 12 : 13
            font.weight: tile.status === "running" ? Font.Medium : Font.Normal
            color: tile.status === "running" ? tile.vm.colors.text : tile.vm.colors.muted
            opacity: tile.status === "skipped" ? 0.6 : 1
        }
        Rectangle {
            visible: tile.status === "running"
            radius: 6
            color: Qt.rgba(tile.markColor.r, tile.markColor.g, tile.markColor.b, 0.14)
            implicitWidth: tag.implicitWidth + 12
            implicitHeight: tag.implicitHeight + 4
            Label {
                id: tag
                anchors.centerIn: parent
                text: tile.word
                color: tile.markColor
                font.pixelSize: 11
            }
        }
        Label {
            visible: tile.status === "done" || tile.status === "failed" || tile.status === "skipped"
            text: tile.word
            color: tile.markColor
            font.pixelSize: 12
        }
    }
}
