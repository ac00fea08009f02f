import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmorin

// The boot screens' button: icon before label, centred. Coloured: icon and label in `tone` on a
// light tint of it with an outline of it. Neutral: muted icon and label, no fill, border outline.
// Space or Enter presses it from the keyboard.
AbstractButton {
    id: btn

    required property var vm
    property string glyph
    property color tone: vm.colors.accent
    property bool neutral: false
    readonly property color ink: neutral ? vm.colors.muted : tone

    implicitHeight: 40
    implicitWidth: content.implicitWidth + 32
    focusPolicy: Qt.StrongFocus
    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.onPressAction: clicked()
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    background: Rectangle {
        radius: 10
        color: btn.neutral
               ? Qt.rgba(btn.ink.r, btn.ink.g, btn.ink.b, btn.down ? 0.14 : (btn.hovered ? 0.07 : 0))
               : Qt.rgba(btn.tone.r, btn.tone.g, btn.tone.b, btn.down ? 0.26 : (btn.hovered ? 0.17 : 0.10))
        border.width: btn.visualFocus ? 2 : 1
        border.color: btn.visualFocus ? btn.vm.colors.accent : (btn.neutral ? btn.vm.colors.border : btn.tone)
    }

    contentItem: Item {
        implicitWidth: content.implicitWidth
        implicitHeight: content.implicitHeight
        RowLayout {
            id: content
            anchors.centerIn: parent
            spacing: 8
            BootIcon {
                glyph: btn.glyph
                size: 18
                color: btn.ink
                visible: btn.glyph !== ""
            }
            Label {
                text: btn.text
                color: btn.ink
                font.pixelSize: 14
                font.weight: Font.Medium
            }
        }
    }
}
