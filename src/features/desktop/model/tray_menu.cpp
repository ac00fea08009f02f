#include "features/desktop/model/tray_menu.h"

#include "core/localization/translations.h"

#include "build_settings.h"

namespace velmorin {

namespace {

TrayMenuItem normalItem(QString label, std::function<void()> onClick) {
  return {
      .kind = TrayMenuItem::Kind::normal, .label = std::move(label), .onClick = std::move(onClick)};
}

TrayMenuItem separator() { return {.kind = TrayMenuItem::Kind::separator}; }

QString statusText(const ConnectionStatus& status, const Translations& t) {
  const auto& texts = t.tray().status();
  switch (status.kind()) {
    case ConnectionStatus::Kind::connected:
      return texts.connected();
    case ConnectionStatus::Kind::connecting:
      return texts.connecting();
    case ConnectionStatus::Kind::disconnecting:
      return texts.disconnecting();
    case ConnectionStatus::Kind::disconnected:
      break;
  }
  return texts.disconnected();
}

QString connectionLabel(const ConnectionStatus& status, const Translations& t) {
  const auto& texts = t.tray().status();
  switch (status.kind()) {
    case ConnectionStatus::Kind::connected:
      return texts.disconnect();
    case ConnectionStatus::Kind::connecting:
      return texts.connecting();
    case ConnectionStatus::Kind::disconnecting:
      return texts.disconnecting();
    case ConnectionStatus::Kind::disconnected:
      break;
  }
  return texts.connect();
}

}  // namespace

bool isFlagCode(const QString& code) {
  if (code.size() != 2) return false;
  for (const QChar c : code) {
    const char16_t u = c.unicode();
    if (!((u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z'))) return false;
  }
  return true;
}

QString flagIconPath(const QString& code) {
  return QStringLiteral("assets/images/flags/") + code.toLower() + QStringLiteral(".ico");
}

TrayIconChoice chooseTrayIcon(const ConnectionStatus& status, const TrayIpState& ip,
                              bool showCountryFlag, bool autoCheckIp,
                              const std::function<bool(const QString& assetPath)>& assetExists) {
  if (status.kind() != ConnectionStatus::Kind::connected) return {kTrayIconDisconnected};
  if (ip.loading || !ip.countryCode || !showCountryFlag || !autoCheckIp)
    return {kTrayIconConnected};
  // The code comes from an outside lookup service: only two letters may become part of a path.
  if (!isFlagCode(*ip.countryCode)) return {kTrayIconConnected};
  const QString path = flagIconPath(*ip.countryCode);
  if (assetExists(path)) return {path};
  return {kTrayIconConnected, ip.countryCode->toLower()};
}

QString trayToolTip(const ConnectionStatus& status, const Translations& t) {
  return QString::fromUtf8(settings::kAppName) + QStringLiteral(" - ") + statusText(status, t);
}

std::vector<TrayMenuItem> trayMenu(const ConnectionStatus& status, ServiceMode serviceMode,
                                   const Translations& t, const TrayActions& actions) {
  using Kind = ConnectionStatus::Kind;
  std::vector<TrayMenuItem> menu;
  menu.push_back(normalItem(t.tray().dashboard(), actions.openWindow));
  menu.push_back(separator());
  menu.push_back(
      {.kind = TrayMenuItem::Kind::checkbox,
       .label = connectionLabel(status, t),
       .checked = status.kind() == Kind::connected,
       .disabled = status.kind() == Kind::connecting || status.kind() == Kind::disconnecting,
       .onClick = actions.toggleConnection});

  TrayMenuItem modes{.kind = TrayMenuItem::Kind::submenu, .label = t.config().serviceMode()};
  for (const ServiceMode mode : {ServiceMode::proxy, ServiceMode::systemProxy, ServiceMode::tun}) {
    const QString modeName = name(mode);
    modes.items.push_back({.kind = TrayMenuItem::Kind::checkbox,
                           .label = present(mode, t),
                           .checked = mode == serviceMode,
                           .key = modeName,
                           .onClick = [switchMode = actions.switchServiceMode, modeName] {
                             if (switchMode) switchMode(modeName);
                           }});
  }
  menu.push_back(std::move(modes));

  TrayMenuItem pages{.kind = TrayMenuItem::Kind::submenu, .label = t.tray().open()};
  const std::pair<QString, QString> locations[] = {
      {t.home().pageTitle(), QStringLiteral("/")},
      {t.logs().pageTitle(), QStringLiteral("/logs")},
      {t.settings().pageTitle(), QStringLiteral("/settings")},
      {t.about().pageTitle(), QStringLiteral("/about")},
  };
  for (const auto& entry : locations) {
    pages.items.push_back(
        normalItem(entry.first, [openPage = actions.openPage, location = entry.second] {
          if (openPage) openPage(location);
        }));
  }
  menu.push_back(std::move(pages));
  menu.push_back(separator());
  menu.push_back(normalItem(t.tray().quit(), actions.quit));
  return menu;
}

}  // namespace velmorin
