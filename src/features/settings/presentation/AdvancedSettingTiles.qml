import QtQuick
import QtQuick.Controls
import Velmorin

// The advanced settings: log level, memory limit, misc and inbound options.
Column {
    id: section

    required property var viewModel

    width: parent ? parent.width : implicitWidth

    ChoicePreferenceWidget {
        viewModel: section.viewModel; tileId: "logLevel"; glyph: "nav_logs"
        title: I18n.t.config.logLevel
    }
    SettingsSwitchTile {
        viewModel: section.viewModel; tileId: "memoryLimit"; glyph: "speed"
        title: I18n.t.settings.advanced.memoryLimit
        subtitle: I18n.t.settings.advanced.memoryLimitMsg
    }

    SettingsSection { title: I18n.t.config.section.misc }
    ValuePreferenceWidget {
        viewModel: section.viewModel; tileId: "connectionTestUrl"; glyph: "public"
        title: I18n.t.config.connectionTestUrl
    }
    ItemDelegate {
        id: intervalTile
        objectName: "urlTestIntervalTile"
        readonly property var shown: section.viewModel.tiles["urlTestInterval"] || ({})
        width: parent.width
        focusPolicy: Qt.StrongFocus
        Accessible.name: I18n.t.config.urlTestInterval
        Accessible.description: shown.subtitle || ""
        Keys.onReturnPressed: clicked()
        Keys.onEnterPressed: clicked()
        onClicked: sliderDialog.open()
        contentItem: SettingsTileContent {
            glyph: "schedule"
            title: I18n.t.config.urlTestInterval
            subtitle: intervalTile.shown.subtitle || ""
        }
        SettingsSliderDialog {
            id: sliderDialog
            parent: Overlay.overlay
            title: I18n.t.config.urlTestInterval
            from: 1
            to: 60
            divisions: 60
            initialValue: intervalTile.shown.start || 1
            labelOf: value => section.viewModel.sliderLabel(value)
            onSubmitted: value => section.viewModel.submitSlider("urlTestInterval", value)
            onResetRequested: section.viewModel.resetValue("urlTestInterval")
            onClosed: intervalTile.forceActiveFocus(Qt.PopupFocusReason)
        }
    }

    SettingsDivider {}
    SettingsSection { title: I18n.t.config.section.inbound }
    ChoicePreferenceWidget {
        viewModel: section.viewModel; tileId: "serviceMode"; glyph: "vpn_lock"
        title: I18n.t.config.serviceMode
    }
    SettingsSwitchTile {
        viewModel: section.viewModel; tileId: "strictRoute"; glyph: "route"
        title: I18n.t.config.strictRoute
    }
    ChoicePreferenceWidget {
        viewModel: section.viewModel; tileId: "tunImplementation"; glyph: "provider"
        title: I18n.t.config.tunImplementation
    }
    ValuePreferenceWidget {
        viewModel: section.viewModel; tileId: "mixedPort"; glyph: "lan"
        title: I18n.t.config.mixedPort
    }
    ValuePreferenceWidget {
        viewModel: section.viewModel; tileId: "tproxyPort"; glyph: "lan"
        title: I18n.t.config.tproxyPort
    }
    ValuePreferenceWidget {
        viewModel: section.viewModel; tileId: "localDnsPort"; glyph: "lan"
        title: I18n.t.config.localDnsPort
    }
}
