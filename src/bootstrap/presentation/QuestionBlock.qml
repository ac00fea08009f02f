import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmorin

// The shared frame of the boot questions: a box tinted and outlined with the error colour, a
// title line with an icon, a message, then the buttons (the block's children).
Rectangle {
    id: block

    required property var vm
    property string glyph
    property string title
    property string message
    default property alias buttons: buttonColumn.data

    implicitHeight: column.implicitHeight + 28
    radius: 12
    color: Qt.rgba(vm.colors.error.r, vm.colors.error.g, vm.colors.error.b, 0.07)
    border.color: Qt.rgba(vm.colors.error.r, vm.colors.error.g, vm.colors.error.b, 0.45)
    Accessible.role: Accessible.Grouping
    Accessible.name: title

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 14
        spacing: 10

        RowLayout {
            spacing: 8
            Layout.fillWidth: true
            BootIcon {
                glyph: block.glyph
                size: 20
                color: block.vm.colors.error
            }
            Label {
                objectName: "questionTitle"
                text: block.title
                color: block.vm.colors.error
                font.pixelSize: 15
                font.weight: Font.DemiBold
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
        }
        Label {
            objectName: "questionMessage"
            visible: block.message !== ""
            text: block.message
            color: block.vm.colors.muted
            font.pixelSize: 13
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        ColumnLayout {
            id: buttonColumn
            spacing: 8
            Layout.fillWidth: true
            Layout.topMargin: 2
        }
    }
}
