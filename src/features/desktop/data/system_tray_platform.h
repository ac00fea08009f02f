#pragma once

#include "core/state/provider.h"
#include "features/desktop/model/tray_menu.h"

#include <functional>
#include <memory>

namespace velmorin {

/// The mouse buttons the tray icon reports.
enum class TrayMouseButton { left, right };

/// The desktop's system tray: one icon with a tooltip and a context menu.
class SystemTrayPlatform {
 public:
  virtual ~SystemTrayPlatform() = default;
  /// Sets the icon from an asset path ("assets/images/tray_icon_connected.ico"); shows the icon.
  virtual void setIcon(const QString& assetPath) = 0;
  virtual void setToolTip(const QString& text) = 0;
  /// Replaces the context menu.
  virtual void setContextMenu(const std::vector<TrayMenuItem>& items) = 0;
  /// Opens the context menu at the pointer.
  virtual void popUpContextMenu() = 0;
  /// Shows a desktop notification from the icon (a failure the user's click caused).
  virtual void showMessage(const QString& title, const QString& text) = 0;
  /// Removes the icon for good.
  virtual void destroy() = 0;
  /// Receives the mouse-button presses on the icon; an empty function unregisters.
  virtual void setMouseDownHandler(std::function<void(TrayMouseButton)> handler) = 0;
};

/// The tray icon of a QApplication (the desktop's tray host shows it, when there is one).
std::shared_ptr<SystemTrayPlatform> makeQtSystemTray();

/// The system tray of the run; tests override it with a fake.
inline const auto systemTrayPlatformProvider = Provider<std::shared_ptr<SystemTrayPlatform>>(
    "systemTrayPlatformProvider", [](Ref&) { return makeQtSystemTray(); });

/// Whether an asset of the client exists at `assetPath` (relative, as the tray's icon paths).
bool trayAssetExists(const QString& assetPath);
/// Where an asset path is found among the client's resources.
QString trayAssetLocation(const QString& assetPath);

}  // namespace velmorin
