import QtQuick
import QtQuick.Controls

ApplicationWindow {
    id: window
    width: 1000
    height: 700
    visible: true
    title: "VelmorinVPN"

    Label {
        anchors.centerIn: parent
        text: "VelmorinVPN"
        font.pixelSize: 28
        Accessible.name: text
    }
}
