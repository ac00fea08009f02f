#pragma once

#include "core/logger/layer_loggers.h"
#include "core/model/result.h"
#include "core/state/async_provider.h"

#include <QSize>

#include <memory>

namespace velmorin {

class DesktopWindow;

/// The window's start and reopen size, in logical pixels.
inline constexpr QSize kWindowSize{868, 668};
/// The window cannot be made smaller than this.
inline constexpr QSize kMinimumWindowSize{368, 568};
/// How long quitting waits for the disconnect.
inline constexpr Millis kQuitDisconnectLimit{2000};

/// The client's window: set up once, shown and hidden on request, and quitting the client.
/// Its value only tells whether the set-up finished.
class WindowNotifier : public AsyncNotifier<Unit>, public AppLogger {
 public:
  /// Waits for the window, then sets its minimum and its start size.
  QCoro::Task<Unit> build() override;

  /// Restores a minimised window, shows it in front, focuses it and brings it back to the
  /// start size (whatever size the user gave it).
  QCoro::Task<> open();
  /// Brings the window to the front as it is (a second start of the client): restored when
  /// minimised, shown, focused; its size stays.
  void raise();
  /// Hides the window; the client keeps running with its tray icon.
  QCoro::Task<> close();
  /// Gives the desktop's proxy setting back and deletes the temporary configuration files, then
  /// disconnects (waiting at most 2 s), removes the tray icon and destroys the window, which ends
  /// the client.
  QCoro::Task<> quit();
  /// The window's close button: quits when "quit_on_close" is on, else hides to the tray.
  QCoro::Task<> handleCloseRequest();
};

/// The window holder; created on first use and kept for the run.
inline const auto windowNotifierProvider =
    AsyncNotifierProvider<WindowNotifier>("windowNotifierProvider");

/// What the outermost wrapper of the root view does while it exists: it makes the window's close
/// button a close request handled by WindowNotifier::handleCloseRequest and keeps the window
/// holder (and so its set-up) alive. Destroying it unregisters.
class WindowBinding {
 public:
  explicit WindowBinding(ProviderContainer& container);
  ~WindowBinding();
  WindowBinding(const WindowBinding&) = delete;
  WindowBinding& operator=(const WindowBinding&) = delete;

 private:
  std::shared_ptr<DesktopWindow> window_;
  ProviderSubscription holder_;
};

}  // namespace velmorin
