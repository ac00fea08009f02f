import QtQuick
import QtQuick.Controls.Material

ApplicationWindow {
    width: 868
    height: 668
    visible: true
    title: "Bare window"
    Label { anchors.centerIn: parent; text: "Hello" }
}
