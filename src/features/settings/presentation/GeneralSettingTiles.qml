import QtQuick
import QtQuick.Controls
import Velmorin

// The general settings and the route options.
Column {
    id: section

    required property SettingsOverviewViewModel viewModel

    width: parent ? parent.width : implicitWidth

    LocalePrefTile {}
    ChoicePreferenceWidget {
        setting: section.viewModel.themeMode; glyph: "nav_settings"
        title: I18n.t.settings.general.themeMode
    }
    SettingsSwitchTile {
        setting: section.viewModel.blockAds; glyph: "vpn_lock"
        title: I18n.t.config.blockAds
    }
    SettingsSwitchTile {
        setting: section.viewModel.quitOnClose; glyph: "close"
        title: I18n.t.settings.advanced.quitOnClose
        subtitle: I18n.t.settings.advanced.quitOnCloseMsg
    }
    SettingsSwitchTile {
        setting: section.viewModel.autoCheckIp; glyph: "ip_address"
        title: I18n.t.settings.general.autoIpCheck
    }
    SettingsSwitchTile {
        setting: section.viewModel.showCountryFlag; glyph: "public"
        title: I18n.t.general.showCountryFlag
        subtitle: I18n.t.general.showCountryFlagMsg
    }
    SettingsSwitchTile {
        setting: section.viewModel.autoStart; glyph: "boot-power"
        title: I18n.t.settings.general.autoStart
        subtitle: I18n.t.settings.general.autoStartMsg
    }
    SettingsSwitchTile {
        setting: section.viewModel.autoCheckForUpdates; glyph: "boot-refresh"
        title: I18n.t.settings.general.autoCheckForUpdate
        subtitle: I18n.t.settings.general.autoCheckForUpdateMsg
    }

    SettingsDivider {}
    SettingsSection { title: I18n.t.config.section.route }
    ChoicePreferenceWidget {
        setting: section.viewModel.region; glyph: "region"
        title: I18n.t.settings.general.region
    }
    // A tap on the tile opens the per-application page; its switch turns the routing on or off.
    ItemDelegate {
        id: perAppTile
        objectName: "perAppProxyTile"
        readonly property SettingsTile setting: section.viewModel.perAppProxy
        width: parent.width
        focusPolicy: Qt.StrongFocus
        Accessible.name: I18n.t.settings.network.perAppProxyPageTitle
        Accessible.description: setting.subtitle
        Keys.onReturnPressed: clicked()
        Keys.onEnterPressed: clicked()
        onClicked: section.viewModel.openPerAppProxy()
        contentItem: SettingsTileContent {
            glyph: "route"
            title: I18n.t.settings.network.perAppProxyPageTitle
            subtitle: perAppTile.setting.subtitle
            Switch {
                id: perAppSwitch
                objectName: "perAppProxySwitch"
                // No side padding and no room for a text: the track ends where the other
                // tiles' switches end.
                leftPadding: 0
                rightPadding: 0
                spacing: 0
                checked: perAppTile.setting.checked
                focusPolicy: Qt.StrongFocus
                Accessible.name: I18n.t.settings.network.perAppProxyPageTitle
                Keys.onReturnPressed: { toggle(); toggled() }
                onToggled: {
                    perAppTile.setting.toggle(checked)
                    checked = Qt.binding(() => perAppTile.setting.checked)
                }
            }
        }
    }
    ItemDelegate {
        id: exceptionsTile
        objectName: "vpnExceptionsTile"
        readonly property SettingsTile setting: section.viewModel.vpnExceptions
        width: parent.width
        focusPolicy: Qt.StrongFocus
        Accessible.name: I18n.t.settings.vpnExceptions.pageTitle
        Accessible.description: setting.subtitle
        Keys.onReturnPressed: clicked()
        Keys.onEnterPressed: clicked()
        onClicked: section.viewModel.openVpnExceptions()
        contentItem: SettingsTileContent {
            glyph: "swap"
            title: I18n.t.settings.vpnExceptions.pageTitle
            subtitle: exceptionsTile.setting.subtitle
            AppIcon {
                glyph: "boot-arrow-forward"
                color: Theme.colors.onSurfaceVariant
                mirror: I18n.rightToLeft
            }
        }
    }
    SettingsSwitchTile {
        setting: section.viewModel.bypassLan; glyph: "lan"
        title: I18n.t.config.bypassLan
    }
    ValuePreferenceWidget {
        setting: section.viewModel.directDns; glyph: "city"
        title: I18n.t.config.directDnsAddress
    }
}
