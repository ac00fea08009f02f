import QtQuick
import QtQuick.Controls
import Velmorin

// A settings switch bound to one tile of the view model; a change goes to
// the view model, which stores it; the switch then shows what the store holds.
SwitchDelegate {
    id: tile

    required property SettingsTile setting
    property string glyph
    property string title
    property string subtitle

    objectName: setting.name + "Tile"
    width: parent ? parent.width : implicitWidth
    focusPolicy: Qt.StrongFocus
    enabled: setting.available
    checked: setting.checked
    text: title
    Accessible.name: title
    Accessible.description: subtitle
    Keys.onReturnPressed: toggle()
    Keys.onEnterPressed: toggle()
    onToggled: {
        setting.toggle(checked)
        // From now on the switch shows again what the store holds.
        checked = Qt.binding(() => tile.setting.checked)
    }

    contentItem: SettingsTileContent {
        glyph: tile.glyph
        title: tile.title
        subtitle: tile.subtitle
        opacity: tile.enabled ? 1 : 0.5
        Item { implicitWidth: tile.indicator ? tile.indicator.width : 0; implicitHeight: 1 }
    }
}
