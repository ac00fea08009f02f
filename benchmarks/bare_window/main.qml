import QtQuick
import QtQuick.Controls.Material

ApplicationWindow {
    width: 640
    height: 480
    visible: true
    title: "Bare window"
    Label { anchors.centerIn: parent; text: "Hello" }
}
