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

    contentItem: RowLayout {
        spacing: 16
        Image {
            source: "qrc:/Velmorin/assets/icons/language.svg"
            sourceSize.width: 24
            sourceSize.height: 24
            Layout.alignment: Qt.AlignVCenter
        }
        ColumnLayout {
            spacing: 2
            Layout.fillWidth: true
            Label {
                objectName: "localeTileTitle"
                text: I18n.t.settings.general.locale
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignLeft
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
            Label {
                objectName: "localeTileSubtitle"
                text: I18n.localeName(tile.currentLocale)
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignLeft
                opacity: 0.7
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
