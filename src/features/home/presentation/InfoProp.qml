import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmorin

// One line of the home footer: an icon, a gap of 8 and a text, read as `semanticLabel`.
RowLayout {
    id: root

    property string glyph
    property string text
    property string semanticLabel

    spacing: 8
    Accessible.role: Accessible.StaticText
    Accessible.name: semanticLabel
    Accessible.description: text

    AppIcon {
        glyph: root.glyph
        size: 18
        color: Theme.colors.onSurfaceVariant
    }
    Label {
        Layout.fillWidth: true
        text: root.text
        textFormat: Text.PlainText
        elide: Text.ElideRight
        maximumLineCount: 1
        font.family: Theme.fontFamily
        font.pixelSize: 12
        font.weight: Font.Medium
        color: Theme.colors.onSurface
        Accessible.ignored: true
    }
}
