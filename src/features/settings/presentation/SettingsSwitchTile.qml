import QtQuick
import QtQuick.Controls
import Velmorin

// A settings switch bound to one tile of the view model ({checked, enabled}); a change goes to
// the view model, which stores it; the switch then shows what the store holds.
SwitchDelegate {
    id: tile

    required property var viewModel
    required property string tileId
    property string glyph
    property string title
    property string subtitle
    readonly property var shown: viewModel.tiles[tileId] || ({})

    objectName: tileId + "Tile"
    width: parent ? parent.width : implicitWidth
    focusPolicy: Qt.StrongFocus
    enabled: shown.enabled !== false
    checked: shown.checked === true
    text: title
    Accessible.name: title
    Accessible.description: subtitle
    Keys.onReturnPressed: toggle()
    Keys.onEnterPressed: toggle()
    onToggled: {
        viewModel.toggle(tileId, checked)
        // From now on the switch shows again what the store holds.
        checked = Qt.binding(() => tile.shown.checked === true)
    }

    contentItem: SettingsTileContent {
        glyph: tile.glyph
        title: tile.title
        subtitle: tile.subtitle
        opacity: tile.enabled ? 1 : 0.5
        Item { implicitWidth: tile.indicator ? tile.indicator.width : 0; implicitHeight: 1 }
    }
}
