import QtQuick
import QtQuick.Controls
import Velmorin

// A tile showing one choice; a tap opens the choice dialog, whose choice the view model stores.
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
        const picker = dialog.item as SettingsPickerDialog
        picker.open()
    }

    contentItem: SettingsTileContent {
        glyph: tile.glyph
        title: tile.title
        subtitle: tile.setting.subtitle
    }

    Loader {
        id: dialog
        active: false
        sourceComponent: SettingsPickerDialog {
            parent: Overlay.overlay
            title: tile.title
            choices: tile.setting.choices
            showReset: tile.setting.resettable
            onChosen: code => tile.setting.choose(code)
            onResetRequested: tile.setting.reset()
            onClosed: tile.forceActiveFocus(Qt.PopupFocusReason)
        }
    }
}
