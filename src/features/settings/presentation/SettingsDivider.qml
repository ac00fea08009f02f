import QtQuick
import Velmorin

// A horizontal divider of the settings page, indented 16 px at both ends.
Item {
    width: parent ? parent.width : implicitWidth
    implicitHeight: 9
    Accessible.ignored: true
    Rectangle {
        anchors.verticalCenter: parent.verticalCenter
        x: 16
        width: parent.width - 32
        height: 1
        color: Theme.colors.outlineVariant
    }
}
