import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmorin

// The boot screen: logo, product name, the line naming the situation and the diagnostics panel,
// in a narrow centred column that scrolls when the window is too low. Fades in over 400 ms; the
// glows breathe in 3 s cycles while the screen exists.
Rectangle {
    id: screen

    required property var vm
    // The breathing, in the steps in which the logo's glow grows by a whole pixel (50 from 0 to
    // 1): the window draws a frame when the glows change, not on every tick of the animation.
    property real breathing: 0
    readonly property real breath: Math.round(breathing * 50) / 50

    color: vm.colors.background
    Behavior on color { ColorAnimation { duration: 200 } }

    opacity: 0
    NumberAnimation on opacity { to: 1; duration: 400; easing.type: Easing.OutCubic }
    SequentialAnimation on breathing {
        loops: Animation.Infinite
        NumberAnimation { from: 0; to: 1; duration: 1500; easing.type: Easing.InOutSine }
        NumberAnimation { from: 1; to: 0; duration: 1500; easing.type: Easing.InOutSine }
    }

    SoftGlow {  // the wide glow behind the column, at the top of the screen
        anchors.horizontalCenter: parent.horizontalCenter
        y: -height / 2
        tone: screen.vm.colors.accent
        spread: 260
        xScale: Math.max(screen.width * 1.2, 600) / 520
        strength: 0.05 + 0.05 * screen.breath
    }

    Flickable {
        id: scroller
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(height, content.implicitHeight + 64)
        boundsBehavior: Flickable.StopAtBounds
        // Shown whenever the column is taller than the window, so hidden rows are never a secret.
        ScrollBar.vertical: ScrollBar {
            objectName: "bootScrollBar"
            policy: scroller.contentHeight > scroller.height ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
        }
        focus: true
        Keys.onUpPressed: scroller.flick(0, 800)
        Keys.onDownPressed: scroller.flick(0, -800)

        ColumnLayout {
            id: content
            width: Math.min(440, scroller.width - 32)
            x: (scroller.width - width) / 2
            y: Math.max(32, (scroller.contentHeight - implicitHeight) / 2)
            spacing: 14

            PowerLogo {
                vm: screen.vm
                breath: screen.breath
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 24
                Layout.bottomMargin: 14
            }
            Label {
                text: screen.vm.texts["appTitle"]
                color: screen.vm.colors.text
                font.pixelSize: 28
                font.weight: Font.DemiBold
                Layout.alignment: Qt.AlignHCenter
            }
            Label {
                objectName: "statusLine"
                text: screen.vm.statusLine
                color: screen.vm.colors.muted
                font.pixelSize: 14
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                Layout.fillWidth: true
                Layout.bottomMargin: 6
            }
            DiagPanel {
                vm: screen.vm
                Layout.fillWidth: true
            }
        }
    }
}
