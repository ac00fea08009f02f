import QtQuick
import QtQuick.Controls
import Velmorin

// A label whose new texts come in with a 250 ms fade, growing from 0.88 of their width and
// sliding down from 0.2 of their height; the old text fades out.
Item {
    id: root

    property string text
    property alias font: current.font
    property alias color: current.color
    property alias horizontalAlignment: current.horizontalAlignment

    readonly property bool windowShown: ItemShown.windowShown

    implicitWidth: current.implicitWidth
    implicitHeight: current.implicitHeight
    Accessible.role: Accessible.StaticText
    Accessible.name: text

    Component.onCompleted: current.text = text
    onTextChanged: {
        if (current.text === text) return
        previous.text = current.text
        current.text = text
        if (windowShown) switcher.restart()
    }

    Label {
        id: previous
        width: root.width
        font: current.font
        color: current.color
        horizontalAlignment: current.horizontalAlignment
        textFormat: Text.PlainText
        opacity: 0
        Accessible.ignored: true
    }
    Label {
        id: current
        width: root.width
        textFormat: Text.PlainText
        transform: [
            Scale { id: grow; origin.x: current.width / 2; xScale: 1 },
            Translate { id: slide; y: 0 }
        ]
        Accessible.ignored: true
    }

    ParallelAnimation {
        id: switcher
        NumberAnimation { target: previous; property: "opacity"; from: 1; to: 0; duration: 250 }
        NumberAnimation { target: current; property: "opacity"; from: 0; to: 1; duration: 250 }
        NumberAnimation { target: grow; property: "xScale"; from: 0.88; to: 1; duration: 250 }
        NumberAnimation {
            target: slide; property: "y"; from: -0.2 * current.height; to: 0; duration: 250
            easing.type: Easing.OutCubic
        }
    }
}
