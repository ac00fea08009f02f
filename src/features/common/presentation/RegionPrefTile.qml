import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmorin

// Settings row of the user's region: title, the current region, and the region dialog on a tap;
// a region chosen there becomes current and "direct-dns-address" returns to its default there.
ItemDelegate {
    id: tile
    objectName: "regionPrefTile"

    readonly property string title: I18n.t.settings.general.region
    readonly property string currentRegion: viewModel.region

    RegionTileViewModel { id: viewModel }

    width: parent ? parent.width : implicitWidth
    focusPolicy: Qt.StrongFocus
    Accessible.name: title
    Accessible.description: viewModel.regionText
    Keys.onReturnPressed: picker.open()
    Keys.onEnterPressed: picker.open()
    onClicked: picker.open()

    contentItem: RowLayout {
        spacing: 16
        Image {
            source: "qrc:/Velmorin/assets/icons/region.svg"
            sourceSize.width: 24
            sourceSize.height: 24
            Layout.alignment: Qt.AlignVCenter
            Accessible.ignored: true
        }
        ColumnLayout {
            spacing: 2
            Layout.fillWidth: true
            Label {
                objectName: "regionTileTitle"
                text: tile.title
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignLeft
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
            Label {
                objectName: "regionTileSubtitle"
                text: viewModel.regionText
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignLeft
                opacity: 0.7
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
        }
    }

    RegionPickerDialog {
        id: picker
        parent: Overlay.overlay
        title: tile.title
        regions: viewModel.regions
        currentRegion: tile.currentRegion
        onRegionChosen: code => viewModel.changeRegion(code)
        onClosed: tile.forceActiveFocus(Qt.PopupFocusReason)
    }
}
