import QtQuick
import QtQuick.Controls
import Velmorin

// A tile showing one text or port value; a tap opens the input dialog. OK hands the text to the
// view model, which checks, converts and stores it; Reset returns the value to its default.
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
        sourceComponent: SettingsInputDialog {
            parent: Overlay.overlay
            title: tile.title
            initialText: tile.shown.text || ""
            digitsOnly: tile.shown.digitsOnly === true
            onSubmitted: text => tile.viewModel.submitInput(tile.tileId, text)
            onResetRequested: tile.viewModel.resetValue(tile.tileId)
            onClosed: tile.forceActiveFocus(Qt.PopupFocusReason)
        }
    }
}
