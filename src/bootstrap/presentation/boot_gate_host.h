#pragma once

#include "core/async/clock.h"
#include "core/state/provider_container.h"
#include "core/theme/app_theme_mode.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

class QQmlApplicationEngine;
class QQuickWindow;

namespace velmorin {

class BootstrapGate;
class DesktopAppearance;
class ThemeController;
class TrayBinding;
class WindowBinding;

/// Holds what the boot gate runs on for the rest of the process: the one state container, the
/// gate, its window (the client's main window, which shows the application once start-up is
/// done) and the application's theme. Destroyed after the engine's views.
class BootGateHost : public QObject {
  Q_OBJECT

 public:
  /// `overrides` come on top of the production environment.
  explicit BootGateHost(std::vector<Override> overrides, QObject* parent = nullptr);
  ~BootGateHost() override;

  ProviderContainer& container() { return container_; }
  BootstrapGate* gate() const { return gate_; }

  /// Creates the gate with `themeMode`, shows its window as the root view of `engine` and starts
  /// it. The window's first frame is held back until it has been built; `firstFrameBuilt` runs
  /// at the end of that frame. False when the window could not be loaded. `engine` must find
  /// the app's QML module (qrc:/ on its import path, as `main` sets it).
  bool show(QQmlApplicationEngine& engine, AppThemeMode themeMode,
            std::function<void()> firstFrameBuilt);
  /// Lets the held-back first frame reach the screen.
  void releaseFirstFrame();
  /// Quits as Quit from the tray does once the application runs (the connection stopped and
  /// its desktop proxy given back first); during start-up the client just ends.
  void quit();
  /// The session ends: gives the desktop proxy back before anything else, synchronously (the
  /// system may end the process at any moment after). Before the working folder is known no
  /// proxy was set in this run.
  void giveProxyBackNow();
  /// Brings the client's window to the front (a second start of the client).
  void raiseWindow();

 private:
  void onGateChanged();

  ProviderContainer container_;
  BootstrapGate* gate_ = nullptr;
  QPointer<QQuickWindow> window_;
  std::unique_ptr<DesktopAppearance> appearance_;
  std::unique_ptr<ThemeController> theme_;
  std::unique_ptr<WindowBinding> windowBinding_;
  std::unique_ptr<TrayBinding> trayBinding_;
};

}  // namespace velmorin
