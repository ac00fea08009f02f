import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velmorin

// A hint on a page: an icon and a text on a card.
Pane {
    id: card

    property string text

    // The card's outer margin: 12 left and right, 4 above and below.
    Layout.fillWidth: true
    Layout.leftMargin: 12
    Layout.rightMargin: 12
    Layout.topMargin: 4
    Layout.bottomMargin: 4
    padding: 4
    Material.elevation: 0
    background: Rectangle {
        radius: 12
        color: Theme.colors.surfaceContainerHighest
    }
    Accessible.role: Accessible.StaticText
    Accessible.name: text

    contentItem: RowLayout {
        spacing: 0
        AppIcon {
            glyph: "tip"
            color: Theme.colors.primary
            Layout.margins: 8
            Layout.alignment: Qt.AlignTop
        }
        Label {
            Layout.fillWidth: true
            Layout.margins: 8
            text: card.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.colors.onSurfaceVariant
            Accessible.ignored: true
        }
    }
}
