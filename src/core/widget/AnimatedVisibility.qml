import QtQuick
import Velmorin

// Shows or hides its child with a 200 ms change of height and fade. Hidden, it takes no height.
Item {
    id: root

    property bool shown: true
    property real padding: 0
    default property alias content: holder.data

    readonly property bool windowShown: ItemShown.windowShown

    implicitWidth: holder.childrenRect.width + 2 * padding
    implicitHeight: shown ? holder.childrenRect.height + 2 * padding : 0
    opacity: shown ? 1 : 0
    visible: opacity > 0
    clip: true

    Behavior on implicitHeight {
        enabled: root.windowShown
        NumberAnimation { duration: 200; easing.type: Easing.InOutCubic }
    }
    Behavior on opacity {
        enabled: root.windowShown
        NumberAnimation { duration: 200 }
    }
    Behavior on padding {
        enabled: root.windowShown
        NumberAnimation { duration: 200 }
    }

    Item {
        id: holder
        x: root.padding
        y: root.padding
        width: root.width - 2 * root.padding
        height: childrenRect.height
    }
}
