import QtQuick

// A soft round glow: concentric translucent discs that fade out from `core` to `core + 2 *
// spread` in diameter. Stretch it with `xScale` for a wide ellipse.
Item {
    id: glow

    property color tone
    property real core: 0
    property real spread: 40
    property real strength: 0.5
    property real xScale: 1
    readonly property int rings: 10

    width: core + spread * 2
    height: width
    Accessible.ignored: true

    Repeater {
        model: glow.rings
        Rectangle {
            required property int index
            readonly property real share: (index + 1) / glow.rings
            anchors.centerIn: parent
            width: glow.core + glow.spread * 2 * share
            height: width
            radius: width / 2
            color: glow.tone
            opacity: glow.strength / glow.rings * 1.6
            transform: Scale {
                origin.x: width / 2
                origin.y: height / 2
                xScale: glow.xScale
            }
        }
    }
}
