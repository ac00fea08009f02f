import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velmorin

// The two subscription buttons: side by side (the secondary at its natural width) when both fit
// on one line, else stacked at full width, the primary on top.
GridLayout {
    id: buttons

    property string primaryText
    // Empty: the primary button has no icon.
    property string primaryGlyph
    readonly property alias primaryButton: primary
    readonly property alias secondaryButton: secondary
    signal primaryClicked()
    signal secondaryClicked()

    // Natural width: the text on one line in the large label style, plus 48, plus icon + 8.
    TextMetrics { id: primaryMetrics; font.pixelSize: 14; font.weight: Font.Medium; text: buttons.primaryText }
    TextMetrics { id: secondaryMetrics; font.pixelSize: 14; font.weight: Font.Medium; text: secondary.text }
    readonly property real primaryNaturalWidth: primaryMetrics.advanceWidth + 48 + (primaryGlyph ? 24 + 8 : 0)
    readonly property real secondaryNaturalWidth: secondaryMetrics.advanceWidth + 48 + 18 + 8
    readonly property bool stacked: width < primaryNaturalWidth + 8 + secondaryNaturalWidth
    // The growth of a focused button, at most 5 %, stops at the gap to its neighbour: grown about
    // its centre it must not draw over the other button.
    function growthFor(button) {
        const room = stacked ? rowSpacing / Math.max(1, button.height) : columnSpacing / Math.max(1, button.width)
        return Math.min(1.05, 1 + 2 * room)
    }

    columns: stacked ? 1 : 2
    columnSpacing: 8
    rowSpacing: 8
    Layout.fillWidth: true

    FilledButton {
        id: primary
        objectName: "primarySubscriptionButton"
        text: buttons.primaryText
        icon.source: buttons.primaryGlyph ? "qrc:/Velmorin/assets/icons/" + buttons.primaryGlyph + ".svg" : ""
        Accessible.name: text
        Layout.fillWidth: true
        FocusGrowth.factor: buttons.growthFor(primary)
        scale: FocusGrowth.scale
        Behavior on scale { NumberAnimation { duration: 200 } }
        onClicked: buttons.primaryClicked()
        Keys.onReturnPressed: clicked()
        Keys.onEnterPressed: clicked()
    }
    Button {
        id: secondary
        objectName: "benefitsButton"
        text: I18n.t.premium.benefitsBtn
        icon.source: "qrc:/Velmorin/assets/icons/account/sparkle.svg"
        icon.width: 18
        icon.height: 18
        flat: true
        Accessible.name: text
        Layout.fillWidth: buttons.stacked
        Layout.preferredWidth: buttons.stacked ? -1 : buttons.secondaryNaturalWidth
        FocusGrowth.factor: buttons.growthFor(secondary)
        scale: FocusGrowth.scale
        Behavior on scale { NumberAnimation { duration: 200 } }
        background: Rectangle {
            radius: height / 2
            color: secondary.activeFocus ? Qt.rgba(Theme.colors.primary.r, Theme.colors.primary.g, Theme.colors.primary.b, 0.12) : "transparent"
            border.width: 1
            border.color: Theme.colors.outline
        }
        onClicked: buttons.secondaryClicked()
        Keys.onReturnPressed: clicked()
        Keys.onEnterPressed: clicked()
    }
}
