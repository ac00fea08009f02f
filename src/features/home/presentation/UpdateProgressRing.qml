import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Velmorin

// A 24 x 24 ring filled to `progress` (0..1) with a line 2.5 wide; a running ring while the
// progress is unknown (negative).
Item {
    id: root

    property real progress: -1

    implicitWidth: 24
    implicitHeight: 24
    Accessible.role: Accessible.ProgressBar
    Accessible.name: progress >= 0 ? Math.round(progress * 100) + "%" : ""

    BusyIndicator {
        anchors.fill: parent
        padding: 0
        visible: root.visible && root.progress < 0
        running: visible
        Material.accent: Theme.colors.primary
    }
    Canvas {
        anchors.fill: parent
        visible: root.progress >= 0
        readonly property real fraction: Math.max(0, Math.min(1, root.progress))
        readonly property color tint: Theme.colors.primary
        onFractionChanged: requestPaint()
        onTintChanged: requestPaint()
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            ctx.lineWidth = 2.5
            ctx.strokeStyle = tint
            ctx.beginPath()
            ctx.arc(width / 2, height / 2, width / 2 - 1.25, -Math.PI / 2, -Math.PI / 2 + 2 * Math.PI * fraction)
            ctx.stroke()
        }
    }
}
