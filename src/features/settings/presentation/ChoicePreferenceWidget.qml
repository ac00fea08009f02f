import QtQuick
import QtQuick.Controls
import Velmorin

// A tile showing one choice; a tap opens the choice dialog, whose choice the view model stores.
ItemDelegate {
    id: tile

    required property var viewModel
    required property string tileId
    property string glyph
    property string title
    readonly property var shown: viewModel.tiles[tileId] || ({})

    objectName: tileId + "Tile"
    width: parent ? parent.width : implicitWidth
    focusPolicy: Qt.StrongFocus
    Accessible.name: title
    Accessible.description: shown.subtitle || ""
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()
    onClicked: {
        dialog.active = true  // made at the first tap, then kept
        dialog.item.open()
    }

    contentItem: SettingsTileContent {
        glyph: tile.glyph
        title: tile.title
        subtitle: tile.shown.subtitle || ""
    }

    Loader {
        id: dialog
        active: false
        sourceComponent: SettingsPickerDialog {
            parent: Overlay.overlay
            title: tile.title
            choices: tile.shown.choices || []
            showReset: tile.shown.resettable === true
            onChosen: code => tile.viewModel.choose(tile.tileId, code)
            onResetRequested: tile.viewModel.resetValue(tile.tileId)
            onClosed: tile.forceActiveFocus(Qt.PopupFocusReason)
        }
    }
}
