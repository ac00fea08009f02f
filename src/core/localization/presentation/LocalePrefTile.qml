import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmorin

// Settings row of the interface language: title, the current language's own name, and the
// language dialog on a tap; a language picked there becomes current and is stored.
ItemDelegate {
    id: tile
    objectName: "localePrefTile"

    readonly property string currentLocale: viewModel.locale

    LocaleTileViewModel { id: viewModel }

    width: parent ? parent.width : implicitWidth
    focusPolicy: Qt.StrongFocus
    Accessible.name: I18n.t.settings.general.locale
    Accessible.description: I18n.localeName(tile.currentLocale)
    Keys.onReturnPressed: picker.open()
    Keys.onEnterPressed: picker.open()
    onClicked: picker.open()

    // The colours come from the theme, as the other tiles' do (what the style hands down is
    // not followed when the theme changes while the page is shown).
    contentItem: RowLayout {
        spacing: 16
        AppIcon {
            glyph: "language"
            color: Theme.colors.onSurfaceVariant
            Layout.alignment: Qt.AlignVCenter
        }
        ColumnLayout {
            spacing: 2
            Layout.fillWidth: true
            Label {
                objectName: "localeTileTitle"
                text: I18n.t.settings.general.locale
                textFormat: Text.PlainText
                color: Theme.colors.onSurface
                horizontalAlignment: Text.AlignLeft
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
            Label {
                objectName: "localeTileSubtitle"
                text: I18n.localeName(tile.currentLocale)
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignLeft
                color: Theme.colors.onSurfaceVariant
                font.pixelSize: 13
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
        }
    }

    LocalePickerDialog {
        id: picker
        parent: Overlay.overlay
        currentLocale: tile.currentLocale
        onLocaleChosen: code => viewModel.changeLocale(code)
    }
}
