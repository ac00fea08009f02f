import QtQuick
import Velmorin

// A disc with a power symbol; the symbol and a soft glow take the phase's colour. The glow
// breathes in 3 s cycles (widening from 30 to 80) while the logo is shown.
Item {
    id: logo

    required property var vm
    required property real breath  // 0..1, driven by the screen
    readonly property color tone: vm.phase === "proxyCheck" ? vm.colors.warning
                                : (vm.phase === "noInternet" || vm.phase === "netError") ? vm.colors.error
                                : vm.colors.accent
    readonly property real glowStrength: vm.dark ? 0.55 : 0.30

    implicitWidth: 96
    implicitHeight: 96
    Accessible.ignored: true

    SoftGlow {
        anchors.centerIn: parent
        tone: logo.tone
        core: logo.width * 0.8
        spread: 30 + 50 * logo.breath
        strength: logo.glowStrength
    }
    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: logo.vm.colors.surface
        border.color: Qt.rgba(logo.tone.r, logo.tone.g, logo.tone.b, 0.35)
        BootIcon {
            anchors.centerIn: parent
            glyph: "boot-power"
            size: 44
            color: logo.tone
            opacity: 0.8 + 0.2 * logo.breath
        }
    }
}
