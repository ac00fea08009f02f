import QtQuick
import QtQuick.Controls.Material
import Velmorin

// A loading stand-in: a rounded box in the hint colour with a shimmer running over it every
// second while it is shown (the shimmer stops while its window is hidden). Without `shimmering`
// the box stands still.
Item {
    id: root

    // Given width (else the available width), or a fraction of the available width, centred.
    property real widthFactor: -1
    property int duration: 1000
    property bool shimmering: true

    readonly property bool running: shimmering && ItemShown.shown

    implicitHeight: 16
    Accessible.ignored: true

    Rectangle {
        id: box
        objectName: "skeletonBox"
        anchors.horizontalCenter: parent.horizontalCenter
        width: root.widthFactor >= 0 ? root.width * root.widthFactor : root.width
        height: root.height
        radius: 8
        color: Qt.rgba(root.Material.hintTextColor.r, root.Material.hintTextColor.g, root.Material.hintTextColor.b, 0.16)
        clip: true

        Rectangle {
            id: band
            visible: root.running
            width: Math.max(box.width * 0.4, 48)
            height: box.height
            x: -width
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0.0; color: "transparent" }
                GradientStop { position: 0.5; color: Qt.rgba(Theme.colors.secondary.r, Theme.colors.secondary.g, Theme.colors.secondary.b, 0.22) }
                GradientStop { position: 1.0; color: "transparent" }
            }

            NumberAnimation on x {
                objectName: "shimmer"
                from: -band.width
                to: box.width
                duration: root.duration
                loops: Animation.Infinite
                running: root.running
            }
        }
    }
}
