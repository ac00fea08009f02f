import QtQuick
import QtQuick.Controls
import Velmorin

// The general settings and the route options.
Column {
    id: section

    required property var viewModel

    width: parent ? parent.width : implicitWidth

    LocalePrefTile {}
    ChoicePreferenceWidget {
        viewModel: section.viewModel; tileId: "themeMode"; glyph: "nav_settings"
        title: I18n.t.settings.general.themeMode
    }
    SettingsSwitchTile {
        viewModel: section.viewModel; tileId: "blockAds"; glyph: "vpn_lock"
        title: I18n.t.config.blockAds
    }
    SettingsSwitchTile {
        viewModel: section.viewModel; tileId: "quitOnClose"; glyph: "close"
        title: I18n.t.settings.advanced.quitOnClose
        subtitle: I18n.t.settings.advanced.quitOnCloseMsg
    }
    SettingsSwitchTile {
        viewModel: section.viewModel; tileId: "autoCheckIp"; glyph: "ip_address"
        title: I18n.t.settings.general.autoIpCheck
    }
    SettingsSwitchTile {
        viewModel: section.viewModel; tileId: "showCountryFlag"; glyph: "public"
        title: I18n.t.general.showCountryFlag
        subtitle: I18n.t.general.showCountryFlagMsg
    }
    SettingsSwitchTile {
        viewModel: section.viewModel; tileId: "autoStart"; glyph: "boot-power"
        title: I18n.t.settings.general.autoStart
        subtitle: I18n.t.settings.general.autoStartMsg
    }
    SettingsSwitchTile {
        viewModel: section.viewModel; tileId: "autoCheckForUpdates"; glyph: "boot-refresh"
        title: I18n.t.settings.general.autoCheckForUpdate
        subtitle: I18n.t.settings.general.autoCheckForUpdateMsg
    }

    SettingsDivider {}
    SettingsSection { title: I18n.t.config.section.route }
    ChoicePreferenceWidget {
        viewModel: section.viewModel; tileId: "region"; glyph: "region"
        title: I18n.t.settings.general.region
    }
    // A tap on the tile opens the per-application page; its switch turns the routing on or off.
    ItemDelegate {
        id: perAppTile
        objectName: "perAppProxyTile"
        readonly property var shown: section.viewModel.tiles["perAppProxy"] || ({})
        width: parent.width
        focusPolicy: Qt.StrongFocus
        Accessible.name: I18n.t.settings.network.perAppProxyPageTitle
        Accessible.description: shown.subtitle || ""
        Keys.onReturnPressed: clicked()
        Keys.onEnterPressed: clicked()
        onClicked: section.viewModel.openPerAppProxy()
        contentItem: SettingsTileContent {
            glyph: "route"
            title: I18n.t.settings.network.perAppProxyPageTitle
            subtitle: perAppTile.shown.subtitle || ""
            Switch {
                id: perAppSwitch
                objectName: "perAppProxySwitch"
                // No side padding and no room for a text: the track ends where the other
                // tiles' switches end.
                leftPadding: 0
                rightPadding: 0
                spacing: 0
                checked: perAppTile.shown.checked === true
                focusPolicy: Qt.StrongFocus
                Accessible.name: I18n.t.settings.network.perAppProxyPageTitle
                Keys.onReturnPressed: { toggle(); toggled() }
                onToggled: {
                    section.viewModel.toggle("perAppProxy", checked)
                    checked = Qt.binding(() => perAppTile.shown.checked === true)
                }
            }
        }
    }
    ItemDelegate {
        id: exceptionsTile
        objectName: "vpnExceptionsTile"
        readonly property var shown: section.viewModel.tiles["vpnExceptions"] || ({})
        width: parent.width
        focusPolicy: Qt.StrongFocus
        Accessible.name: I18n.t.settings.vpnExceptions.pageTitle
        Accessible.description: shown.subtitle || ""
        Keys.onReturnPressed: clicked()
        Keys.onEnterPressed: clicked()
        onClicked: section.viewModel.openVpnExceptions()
        contentItem: SettingsTileContent {
            glyph: "swap"
            title: I18n.t.settings.vpnExceptions.pageTitle
            subtitle: exceptionsTile.shown.subtitle || ""
            AppIcon {
                glyph: "boot-arrow-forward"
                color: Theme.colors.onSurfaceVariant
                mirror: I18n.rightToLeft
            }
        }
    }
    SettingsSwitchTile {
        viewModel: section.viewModel; tileId: "bypassLan"; glyph: "lan"
        title: I18n.t.config.bypassLan
    }
    ValuePreferenceWidget {
        viewModel: section.viewModel; tileId: "directDns"; glyph: "city"
        title: I18n.t.config.directDnsAddress
    }
}
