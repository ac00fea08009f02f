import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmorin

// The settings page: recommendations, general settings, route options, advanced settings and
// clearing all data, in one scrolling list under the app bar. The app bar's reset button and
// the clear-all tile ask first; both operations relaunch the client.
Page {
    id: page
    objectName: "settingsOverviewPage"

    SettingsOverviewViewModel { id: viewModel }

    background: Rectangle { color: Theme.pageBackground }

    header: NestedAppBar {
        title: I18n.t.settings.pageTitle
        forceElevated: scroller.contentY > 0

        ToolButton {
            objectName: "resetAllButton"
            icon.source: "qrc:/Velmorin/assets/icons/boot-refresh.svg"
            icon.color: Theme.colors.onSurfaceVariant
            display: AbstractButton.IconOnly
            text: I18n.t.settings.resetAll.tooltip
            focusPolicy: Qt.StrongFocus
            Accessible.name: text
            ToolTip.visible: hovered || visualFocus
            ToolTip.text: text
            ToolTip.delay: 500
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
            onClicked: page.confirmResetAll()
        }
    }

    Flickable {
        id: scroller
        objectName: "settingsScroller"
        anchors.fill: parent
        contentWidth: width
        contentHeight: body.implicitHeight
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        Column {
            id: body
            width: scroller.width
            bottomPadding: 16

            PlatformSettingsTiles { viewModel: viewModel }
            SettingsSection { title: I18n.t.settings.general.sectionTitle }
            GeneralSettingTiles { viewModel: viewModel }
            SettingsDivider {}
            SettingsSection { title: I18n.t.settings.advanced.sectionTitle }
            AdvancedSettingTiles { viewModel: viewModel }
            SettingsDivider {}
            ItemDelegate {
                id: clearTile
                objectName: "clearAllTile"
                width: parent.width
                focusPolicy: Qt.StrongFocus
                Accessible.name: I18n.t.settings.clearAll.title
                Accessible.description: I18n.t.settings.clearAll.subtitle
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
                onClicked: page.confirmClearAll()
                contentItem: SettingsTileContent {
                    glyph: "boot-sweep"
                    title: I18n.t.settings.clearAll.title
                    subtitle: I18n.t.settings.clearAll.subtitle
                    titleColor: Theme.colors.error
                    strongTitle: true
                }
            }
        }
    }

    // The keyboard focus stays in sight: a tile reached with Tab scrolls into view.
    FocusScroller { flickable: scroller }

    // The confirmations are made when asked for and go when closed.
    Component {
        id: confirmDialog
        SettingsConfirmDialog {}
    }
    function confirmResetAll() {
        const texts = I18n.t.settings.resetAll
        const dialog = confirmDialog.createObject(page, {
            objectName: "resetAllDialog", title: texts.dialogTitle, message: texts.dialogMsg,
            confirmText: texts.confirm }) as SettingsConfirmDialog
        dialog.confirmed.connect(() => viewModel.resetAllSettings())
        dialog.open()
    }
    function confirmClearAll() {
        const texts = I18n.t.settings.clearAll
        const dialog = confirmDialog.createObject(page, {
            objectName: "clearAllDialog", title: texts.dialogTitle, message: texts.dialogMsg,
            confirmText: texts.confirm, destructive: true }) as SettingsConfirmDialog
        dialog.confirmed.connect(() => viewModel.clearAllData())
        dialog.open()
    }
}
