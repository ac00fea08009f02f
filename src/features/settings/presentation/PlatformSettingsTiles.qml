import QtQuick
import QtQuick.Controls
import Velmorin

// The recommendations: shown only while the store apps' loopback exemption is missing.
Column {
    id: section

    required property SettingsOverviewViewModel viewModel

    visible: viewModel.loopbackFixMissing
    width: parent ? parent.width : implicitWidth

    SettingsSection { title: I18n.t.settings.recommendations.sectionTitle }
    ItemDelegate {
        id: fixTile
        objectName: "loopbackFixTile"
        width: parent.width
        focusPolicy: Qt.StrongFocus
        Accessible.name: I18n.t.settings.general.fixMicrosoftStore
        Accessible.description: I18n.t.settings.general.fixMicrosoftStoreMsg
        Keys.onReturnPressed: clicked()
        Keys.onEnterPressed: clicked()
        onClicked: section.viewModel.applyLoopbackFix()
        contentItem: SettingsTileContent {
            glyph: "bolt"
            title: I18n.t.settings.general.fixMicrosoftStore
            subtitle: I18n.t.settings.general.fixMicrosoftStoreMsg
        }
    }
    SettingsDivider {}
}
