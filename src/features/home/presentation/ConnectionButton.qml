import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Velmorin

// The round power button: the connection state in colour, glow and text; Space, Enter or a
// tap connects or disconnects. It grows slightly while it has the keyboard focus.
Column {
    id: root

    spacing: 24

    ConnectionButtonViewModel {
        id: viewModel
        objectName: "connectionButtonViewModel"
    }

    function toneColor(tone) {
        switch (tone) {
        case "orange": return "#FF9800"
        case "amber": return "#FFC107"
        case "connected": return Theme.connectionConnected
        }
        return "#F44336"
    }

    // The glow's pulse: 0 → 1 over 3 s and back, a few times after each change of the look,
    // and only while the window is shown; then the glow rests at its narrowest. The glow follows
    // it in whole pixels, so the window draws a frame when the glow has grown or shrunk by one,
    // not on every tick of the animation (most of which move it by a fraction of a pixel).
    property real pulse: 0
    readonly property bool windowShown: ItemShown.windowShown
    SequentialAnimation on pulse {
        objectName: "connectionPulse"
        running: viewModel.pulsing && root.windowShown && root.visible
        loops: viewModel.pulseCycles
        // Stopped by hiding, the pulse is not done: it runs again when shown.
        onFinished: if (root.windowShown && root.visible) viewModel.pulseDone()
        NumberAnimation { from: 0; to: 1; duration: 3000; easing.type: Easing.InOutQuad }
        NumberAnimation { from: 1; to: 0; duration: 3000; easing.type: Easing.InOutQuad }
    }

    Item {
        id: holder
        width: 148
        height: 148
        anchors.horizontalCenter: parent.horizontalCenter
        scale: circle.activeFocus ? 1.08 : 1.0
        Behavior on scale { NumberAnimation { duration: 150; easing.type: Easing.OutCubic } }

        // The glow around the button (148 across): the pulse grows its radius from 109 to 179.
        SoftGlow {
            anchors.centerIn: parent
            core: holder.width
            spread: 35 + Math.round(70 * root.pulse)
            tone: root.toneColor(viewModel.shadowTone)
            peak: viewModel.shadowOpacity
        }

        AbstractButton {
            id: circle
            objectName: "home_connection_button"
            anchors.fill: parent
            focusPolicy: Qt.StrongFocus
            enabled: !viewModel.loading
            hoverEnabled: false
            Accessible.role: Accessible.Button
            Accessible.name: viewModel.text
            onClicked: viewModel.tap()
            Keys.onReturnPressed: viewModel.tap()
            Keys.onEnterPressed: viewModel.tap()
            // A user about to connect (the pointer on the button, the keyboard's focus on it):
            // the engine loads meanwhile. No look of its own.
            onVisualFocusChanged: if (visualFocus) viewModel.prepare()
            HoverHandler {
                onHoveredChanged: if (hovered) viewModel.prepare()
            }

            background: Rectangle {
                radius: width / 2
                color: Theme.colors.surface
                // The keyboard focus ring.
                Rectangle {
                    objectName: "connectionFocusRing"
                    visible: circle.visualFocus
                    anchors.fill: parent
                    anchors.margins: -4
                    radius: width / 2
                    color: "transparent"
                    border.width: 3
                    border.color: Theme.colors.primary
                }
            }

            contentItem: Item {
                Rectangle {
                    visible: viewModel.loading
                    anchors.centerIn: parent
                    width: 100
                    height: 100
                    radius: 50
                    color: "transparent"
                    border.width: 4
                    border.color: "#1A000000"
                }
                BusyIndicator {
                    objectName: "connectionLoading"
                    visible: viewModel.loading
                    running: visible
                    anchors.centerIn: parent
                    width: 100
                    height: 100
                    Material.accent: "#D6B600"
                }
                AppIcon {
                    objectName: "connectionPowerIcon"
                    visible: !viewModel.loading
                    anchors.centerIn: parent
                    anchors.verticalCenterOffset: -1
                    glyph: "boot-power"
                    size: 120
                    color: root.toneColor(viewModel.iconTone)
                }
            }
        }
    }

    Label {
        objectName: "connectionButtonText"
        anchors.horizontalCenter: parent.horizontalCenter
        text: viewModel.text
        textFormat: Text.PlainText
        font.pixelSize: 16
        font.weight: Font.Medium
        color: Theme.colors.onSurface
        Accessible.ignored: true
    }
}
