#pragma once

// The entry routine: what must be in place, strictly in this order, before the boot gate is
// shown. Everything else (window, directories, preferences, engine, tray, backend) is started by
// the gate and its steps.

#include "core/async/clock.h"
#include "core/theme/app_theme_mode.h"

#include <QApplication>
#include <QCoroTask>

#include <functional>
#include <memory>

namespace velmorin {

class PreferenceStore;

/// How long the boot screens' theme waits for the preference store.
inline constexpr Millis kThemeStoreLimit{3000};

/// The theme mode of the boot screens: "theme_mode" of the preference store opened by
/// `openStore`, read directly (the container does not exist yet). Dark when nothing is stored,
/// when the name is no mode's, when the store is not there within 3 s, or on any error.
QCoro::Task<AppThemeMode> loadSavedThemeMode(
    std::function<QCoro::Task<std::shared_ptr<PreferenceStore>>()> openStore, Clock& clock);
/// The same with the per-user store and the system clock.
QCoro::Task<AppThemeMode> loadSavedThemeMode();

/// The steps of lazyBootstrap. Each is awaited before the next begins; tests replace them.
struct EntrySteps {
  /// Holds the first frame back until releaseFirstFrame.
  std::function<void()> holdFirstFrame;
  /// Registers the per-user URL scheme; may throw.
  std::function<QCoro::Task<>()> registerUrlScheme;
  /// Console logging of every level (LoggerController::preInit).
  std::function<void()> preInitLogging;
  /// SecureAuthStorage::install; never fails.
  std::function<QCoro::Task<>()> installAuthStorage;
  /// Routes uncaught toolkit and platform errors into the "app" log.
  std::function<void()> routeErrors;
  std::function<QCoro::Task<AppThemeMode>()> loadThemeMode;
  std::function<QCoro::Task<>()> initBootTranslations;
  /// Creates the container of the run and shows the boot gate with `themeMode` as the root view;
  /// calls `firstFrameBuilt` once, at the end of the gate's first frame.
  std::function<void(AppThemeMode themeMode, std::function<void()> firstFrameBuilt)> showGate;
  /// Lets the held-back first frame reach the screen.
  std::function<void()> releaseFirstFrame;
};

/// Runs the entry routine; returns once the gate is shown (its first frame may still be due).
QCoro::Task<> lazyBootstrap(EntrySteps steps);

/// The client's application object: uncaught errors of event handlers go to the error hook once
/// one is set (and do not end the process); before that they end it as usual.
class ClientApplication final : public QApplication {
 public:
  ClientApplication(int& argc, char** argv) : QApplication(argc, argv) {}
  /// Deletes what went to deleteLater after the event loop ended, while the application exists.
  ~ClientApplication() override;
  bool notify(QObject* receiver, QEvent* event) override;

  /// Qt's messages and uncaught errors of event handlers are logged on the "app" channel from
  /// now on (Logger::logToolkitError, Logger::logPlatformDispatcherError).
  static void routeErrorsToLog();
};

}  // namespace velmorin
