import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmorin

// A list tile of the profile's actions: icon, title, optional subtitle, optional device-count
// badge and a chevron. Focused, it is shown selected with primary icons, grown up to 104 % as far
// as its card leaves room.
ItemDelegate {
    id: tile

    property string glyph
    property string title
    property string subtitle
    // The badge's text; empty: no badge.
    property string badgeText
    property bool badgeFull: false
    property bool showDivider: true

    Layout.fillWidth: true
    focusPolicy: Qt.StrongFocus
    highlighted: activeFocus
    Accessible.name: subtitle ? title + ", " + subtitle : title
    FocusGrowth.factor: 1.04
    scale: FocusGrowth.scale
    Behavior on scale { NumberAnimation { duration: 200 } }

    contentItem: RowLayout {
        spacing: 16
        AppIcon { glyph: tile.glyph; color: tile.activeFocus ? Theme.colors.primary : Theme.colors.onSurfaceVariant }
        ColumnLayout {
            spacing: 2
            Layout.fillWidth: true
            Label { text: tile.title; font.pixelSize: 16; color: Theme.colors.onSurface; elide: Text.ElideRight; Layout.fillWidth: true }
            Label {
                visible: tile.subtitle !== ""
                text: tile.subtitle
                font.pixelSize: 13
                color: Theme.colors.onSurfaceVariant
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
        }
        DeviceCountBadge { objectName: "tileBadge"; visible: tile.badgeText !== ""; text: tile.badgeText; full: tile.badgeFull }
        AppIcon { glyph: "account/chevron_right"; size: 20; color: tile.activeFocus ? Theme.colors.primary : Theme.colors.onSurfaceVariant }
    }
    Rectangle {
        visible: tile.showDivider
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: Theme.colors.outlineVariant
    }
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()
}
