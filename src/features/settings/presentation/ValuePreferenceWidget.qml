import QtQuick
import QtQuick.Controls
import Velmorin

// A tile showing one text or port value; a tap opens the input dialog. OK hands the text to the
// view model, which checks, converts and stores it; Reset returns the value to its default.
ItemDelegate {
    id: tile

    required property SettingsTile setting
    property string glyph
    property string title

    objectName: setting.name + "Tile"
    width: parent ? parent.width : implicitWidth
    focusPolicy: Qt.StrongFocus
    Accessible.name: title
    Accessible.description: setting.subtitle
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()
    onClicked: {
        dialog.active = true  // made at the first tap, then kept
        const input = dialog.item as SettingsInputDialog
        input.open()
    }

    contentItem: SettingsTileContent {
        glyph: tile.glyph
        title: tile.title
        subtitle: tile.setting.subtitle
    }

    Loader {
        id: dialog
        active: false
        sourceComponent: SettingsInputDialog {
            parent: Overlay.overlay
            title: tile.title
            initialText: tile.setting.text
            digitsOnly: tile.setting.digitsOnly
            onSubmitted: text => tile.setting.submit(text)
            onResetRequested: tile.setting.reset()
            onClosed: tile.forceActiveFocus(Qt.PopupFocusReason)
        }
    }
}
