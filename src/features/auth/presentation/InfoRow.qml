import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmorin

// A row of the profile's cards: an icon, then a small label above the value.
RowLayout {
    id: row

    property string glyph
    property string label
    property string value

    spacing: 16
    Layout.fillWidth: true
    Accessible.role: Accessible.StaticText
    Accessible.name: label + ": " + value

    AppIcon { glyph: row.glyph; size: 20; color: Theme.colors.primary }
    ColumnLayout {
        spacing: 2
        Layout.fillWidth: true
        Label { text: row.label; font.pixelSize: 12; color: Theme.colors.onSurfaceVariant }
        Label {
            objectName: "value"
            text: row.value
            textFormat: Text.PlainText
            font.pixelSize: 16
            color: Theme.colors.onSurface
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
    }
}
