import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmorin

// One payment method: icon, bold title over a small grey subtitle, and a chevron. Focused it
// takes the primary-container colour, a primary border and grows to 105 %.
ItemDelegate {
    id: card

    property string glyph
    property string title
    property string subtitle
    signal activated()

    focusPolicy: Qt.StrongFocus
    padding: 16
    Accessible.name: title + ", " + subtitle
    FocusGrowth.factor: 1.05
    scale: FocusGrowth.scale
    Behavior on scale { NumberAnimation { duration: 200 } }

    background: Rectangle {
        radius: 16
        color: card.activeFocus ? Theme.colors.primaryContainer : Theme.colors.surfaceContainer
        border.width: card.activeFocus ? 2 : 0
        border.color: Theme.colors.primary
    }
    contentItem: RowLayout {
        spacing: 16
        AppIcon { glyph: card.glyph; size: 32; color: Theme.colors.primary }
        ColumnLayout {
            spacing: 2
            Layout.fillWidth: true
            Label { text: card.title; font.bold: true; color: Theme.colors.onSurface; Layout.fillWidth: true; elide: Text.ElideRight }
            Label { text: card.subtitle; font.pixelSize: 12; color: Theme.colors.onSurfaceVariant; Layout.fillWidth: true; elide: Text.ElideRight }
        }
        AppIcon { glyph: "account/chevron_right"; size: 20; color: Theme.colors.onSurfaceVariant }
    }
    onClicked: activated()
    Keys.onReturnPressed: activated()
}
