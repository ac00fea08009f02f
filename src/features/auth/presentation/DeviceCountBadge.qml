import QtQuick
import QtQuick.Controls
import Velmorin

// The number of sessions against the device limit ("3/5"); red once the limit is reached.
Rectangle {
    id: badge

    property string text
    property bool full: false

    implicitWidth: label.implicitWidth + 20
    implicitHeight: label.implicitHeight + 8
    radius: 12
    color: full ? Qt.rgba(1, 0.32, 0.32, 0.15) : Theme.colors.primaryContainer
    Accessible.role: Accessible.StaticText
    Accessible.name: text

    Label {
        id: label
        objectName: "deviceCount"
        anchors.centerIn: parent
        text: badge.text
        font.pixelSize: 12
        font.weight: Font.DemiBold
        color: badge.full ? "#ff5252" : Theme.colors.onPrimaryContainer
    }
}
