#pragma once

#include "features/connection/model/connection_status.h"
#include "singbox/model/singbox_config_enum.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace velmorin {

class Translations;

/// One entry of the tray's context menu.
struct TrayMenuItem {
  enum class Kind { normal, separator, checkbox, submenu };

  Kind kind = Kind::normal;
  QString label;
  bool checked = false;
  bool disabled = false;
  /// The key text of a checkbox item (the service mode's name in the mode submenu).
  QString key;
  std::function<void()> onClick;
  /// The entries of a submenu.
  std::vector<TrayMenuItem> items;
};

/// What the tray's menu entries do.
struct TrayActions {
  std::function<void()> openWindow;
  std::function<void()> toggleConnection;
  /// Gets the name of the chosen service mode ("proxy", "systemProxy", "tun").
  std::function<void(const QString& modeName)> switchServiceMode;
  /// Opens the window on a location ("/logs").
  std::function<void(const QString& location)> openPage;
  std::function<void()> quit;
};

/// The exit-IP information as far as the tray is concerned.
struct TrayIpState {
  /// A lookup or refresh is running.
  bool loading = false;
  /// The country code of the value held; absent when there is none (the lookup failed).
  std::optional<QString> countryCode;
};

/// The icon to show; `missingFlag` names the lower-cased code whose flag asset is missing.
struct TrayIconChoice {
  QString path;
  std::optional<QString> missingFlag;
};

/// Everything the tray shows.
struct TrayContent {
  QString iconPath;
  QString toolTip;
  std::vector<TrayMenuItem> menu;
};

inline const QString kTrayIconDisconnected =
    QStringLiteral("assets/images/tray_icon_disconnected.ico");
inline const QString kTrayIconConnected = QStringLiteral("assets/images/tray_icon_connected.ico");

/// True for exactly two ASCII letters. Country codes come from outside lookup services and
/// become part of an asset path, so nothing else is accepted.
bool isFlagCode(const QString& code);
/// "assets/images/flags/<code lower-cased>.ico"; `code` must pass isFlagCode.
QString flagIconPath(const QString& code);

/// Disconnected icon unless connected; the exit country's flag when both tray preferences are on,
/// the IP information holds a value that is a valid code and its asset exists; otherwise the
/// connected icon.
TrayIconChoice chooseTrayIcon(const ConnectionStatus& status, const TrayIpState& ip,
                              bool showCountryFlag, bool autoCheckIp,
                              const std::function<bool(const QString& assetPath)>& assetExists);

/// The tooltip: "VelmorinVPN - " + the status text.
QString trayToolTip(const ConnectionStatus& status, const Translations& t);

/// The context menu for a status and service mode; the entries call `actions`.
std::vector<TrayMenuItem> trayMenu(const ConnectionStatus& status, ServiceMode serviceMode,
                                   const Translations& t, const TrayActions& actions);

}  // namespace velmorin
