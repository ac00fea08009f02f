import QtQuick
import QtQuick.Controls
import Velmorin

// The advanced settings: log level, memory limit, misc and inbound options.
Column {
    id: section

    required property SettingsOverviewViewModel viewModel

    width: parent ? parent.width : implicitWidth

    ChoicePreferenceWidget {
        setting: section.viewModel.logLevel; glyph: "nav_logs"
        title: I18n.t.config.logLevel
    }
    SettingsSwitchTile {
        setting: section.viewModel.memoryLimit; glyph: "speed"
        title: I18n.t.settings.advanced.memoryLimit
        subtitle: I18n.t.settings.advanced.memoryLimitMsg
    }

    SettingsSection { title: I18n.t.config.section.misc }
    ValuePreferenceWidget {
        setting: section.viewModel.connectionTestUrl; glyph: "public"
        title: I18n.t.config.connectionTestUrl
    }
    ItemDelegate {
        id: intervalTile
        objectName: "urlTestIntervalTile"
        readonly property SettingsTile setting: section.viewModel.urlTestInterval
        width: parent.width
        focusPolicy: Qt.StrongFocus
        Accessible.name: I18n.t.config.urlTestInterval
        Accessible.description: setting.subtitle
        Keys.onReturnPressed: clicked()
        Keys.onEnterPressed: clicked()
        onClicked: sliderDialog.open()
        contentItem: SettingsTileContent {
            glyph: "schedule"
            title: I18n.t.config.urlTestInterval
            subtitle: intervalTile.setting.subtitle
        }
        SettingsSliderDialog {
            id: sliderDialog
            parent: Overlay.overlay
            title: I18n.t.config.urlTestInterval
            from: 1
            to: 60
            divisions: 60
            initialValue: Math.max(intervalTile.setting.start, 1)
            positionLabel: section.viewModel.sliderLabel(sliderDialog.position)
            onSubmitted: value => intervalTile.setting.slide(value)
            onResetRequested: intervalTile.setting.reset()
            onClosed: intervalTile.forceActiveFocus(Qt.PopupFocusReason)
        }
    }

    SettingsDivider {}
    SettingsSection { title: I18n.t.config.section.inbound }
    ChoicePreferenceWidget {
        setting: section.viewModel.serviceMode; glyph: "vpn_lock"
        title: I18n.t.config.serviceMode
    }
    SettingsSwitchTile {
        setting: section.viewModel.strictRoute; glyph: "route"
        title: I18n.t.config.strictRoute
    }
    ChoicePreferenceWidget {
        setting: section.viewModel.tunImplementation; glyph: "provider"
        title: I18n.t.config.tunImplementation
    }
    ValuePreferenceWidget {
        setting: section.viewModel.mixedPort; glyph: "lan"
        title: I18n.t.config.mixedPort
    }
    ValuePreferenceWidget {
        setting: section.viewModel.tproxyPort; glyph: "lan"
        title: I18n.t.config.tproxyPort
    }
    ValuePreferenceWidget {
        setting: section.viewModel.localDnsPort; glyph: "lan"
        title: I18n.t.config.localDnsPort
    }
}
