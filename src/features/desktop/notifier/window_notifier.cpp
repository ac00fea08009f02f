#include "features/desktop/notifier/window_notifier.h"

#include "core/async/fire_and_forget.h"
#include "core/async/timeout.h"
#include "core/preferences/preferences.h"
#include "core/state/clock_provider.h"
#include "features/connection/notifier/connection_control.h"
#include "features/desktop/data/desktop_window.h"
#include "features/desktop/data/system_tray_platform.h"

namespace velmorin {

QCoro::Task<Unit> WindowNotifier::build() {
  const auto window = ref().read(desktopWindowProvider);
  co_await window->ensureInitialized();
  window->setMinimumSize(kMinimumWindowSize);
  window->setSize(kWindowSize);
  co_return Unit{};
}

namespace {
void toFront(DesktopWindow& window) {
  if (window.isMinimized()) window.restore();
  window.show();
  window.focus();
}
}  // namespace

void WindowNotifier::raise() { toFront(*ref().read(desktopWindowProvider)); }

QCoro::Task<> WindowNotifier::open() {
  const auto window = ref().read(desktopWindowProvider);
  toFront(*window);
  // Two sizes in a row, so that the platform applies the size even when it believes the window
  // already has it.
  window->setSize(QSize(kWindowSize.width(), kWindowSize.height() + 1));
  window->setSize(kWindowSize);
  co_return;
}

QCoro::Task<> WindowNotifier::close() {
  ref().read(desktopWindowProvider)->hide();
  co_return;
}

QCoro::Task<> WindowNotifier::quit() {
  const auto window = ref().read(desktopWindowProvider);
  const auto tray = ref().read(systemTrayPlatformProvider);
  const auto connection = ref().read(connectionControlProvider);
  Clock* clock = ref().read(clockProvider);
  Logger& log = logger();
  try {
    // First and in full: whatever the engine's stop does, the desktop is as before the connect.
    co_await connection->giveBackBeforeQuit();
  } catch (...) {
    log.warning(QStringLiteral("error giving the desktop back on quit"), AnyError::current());
  }
  try {
    // A disconnect still running after the limit runs on unwaited.
    co_await withTimeout(connection->disconnect(), kQuitDisconnectLimit, *clock);
  } catch (...) {
    log.warning(QStringLiteral("error disconnecting on quit"), AnyError::current());
  }
  tray->destroy();
  window->destroy();
}

QCoro::Task<> WindowNotifier::handleCloseRequest() {
  const bool quitOnClose = ref().read(Preferences::quitOnClose);
  if (quitOnClose)
    co_await quit();
  else
    co_await close();
}

WindowBinding::WindowBinding(ProviderContainer& container)
    : window_(container.read(desktopWindowProvider)) {
  window_->setCloseHandler([&container] {
    fireAndForget(container.notifier(windowNotifierProvider).handleCloseRequest());
  });
  window_->setPreventClose(true);
  holder_ = container.listen(windowNotifierProvider, [](const AsyncValue<Unit>&) {});
}

WindowBinding::~WindowBinding() { window_->setCloseHandler({}); }

}  // namespace velmorin
