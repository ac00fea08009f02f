import QtQuick
import QtQuick.Controls.impl

// A soft round glow in `tone`, `core + 2 * spread` across. With a `core` (a disc sits on it) it
// stays solid to half its radius, as a halo; without one it fades from the centre. `xScale`
// widens it into an ellipse. One tinted image of a fixed size, scaled: a single textured quad
// however large it grows, and the tint is applied once, not on every step of a breath or pulse.
Item {
    id: glow

    property color tone
    property real core: 0
    property real spread: 40
    property real strength: 0.5
    // The opacity at the centre: by default as bright as ten stacked discs of 16 % of `strength`.
    property real peak: 1 - Math.pow(1 - strength * 0.16, 10)
    property real xScale: 1

    width: core + spread * 2
    height: width
    Accessible.ignored: true

    IconImage {
        id: image
        readonly property real side: 256
        x: (glow.width - side) / 2
        y: (glow.height - side) / 2
        width: side
        height: side
        source: glow.core > 0 ? "qrc:/Velmorin/assets/images/glow-halo.svg" : "qrc:/Velmorin/assets/images/glow.svg"
        sourceSize.width: side
        sourceSize.height: side
        color: glow.tone
        opacity: glow.peak
        transform: Scale {
            origin.x: image.side / 2
            origin.y: image.side / 2
            xScale: glow.width * glow.xScale / image.side
            yScale: glow.height / image.side
        }
    }
}
