#include "bootstrap/entry_routine.h"

#include "core/async/timeout.h"
#include "core/logger/logger.h"
#include "core/preferences/preference_store.h"
#include "core/theme/theme_preferences.h"

#include <atomic>
#include <functional>

namespace velmorin {
namespace {

std::atomic<bool> errorsRouted{false};

}  // namespace

QCoro::Task<AppThemeMode> loadSavedThemeMode(
    std::function<QCoro::Task<std::shared_ptr<PreferenceStore>>()> openStore, Clock& clock) {
  try {
    const std::shared_ptr<PreferenceStore> store =
        co_await withTimeout(openStore(), kThemeStoreLimit, clock);
    co_return ThemePreferences::read(*store);
  } catch (...) {
    co_return AppThemeMode::dark;
  }
}

QCoro::Task<AppThemeMode> loadSavedThemeMode() {
  // A plain load: a damaged file is left for the start-up step that loads the store for the run.
  // Named, not a temporary lambda in the awaited call (its type has no linkage).
  std::function<QCoro::Task<std::shared_ptr<PreferenceStore>>()> open = [] {
    return PreferenceStore::load(PreferenceStore::defaultFolder());
  };
  QCoro::Task<AppThemeMode> loading = loadSavedThemeMode(std::move(open), Clock::system());
  const AppThemeMode mode = co_await std::move(loading);
  co_return mode;
}

QCoro::Task<> lazyBootstrap(EntrySteps steps) {
  steps.holdFirstFrame();
  try {
    co_await steps.registerUrlScheme();
    steps.preInitLogging();
  } catch (...) {
    // Links then do not reach the client; nothing else depends on the registration.
    steps.preInitLogging();
  }
  co_await steps.installAuthStorage();
  steps.routeErrors();
  const AppThemeMode themeMode = co_await steps.loadThemeMode();
  co_await steps.initBootTranslations();
  steps.showGate(themeMode, steps.releaseFirstFrame);
}

ClientApplication::~ClientApplication() {
  // The parts that went after the event loop ended handed objects to deleteLater, the network
  // managers among them, whose HTTP threads run until they go: they go now. An event reaching
  // such a thread while the application is destroyed ends the process.
  sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

bool ClientApplication::notify(QObject* receiver, QEvent* event) {
  if (!errorsRouted.load()) return QApplication::notify(receiver, event);
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    Logger::logPlatformDispatcherError(AnyError::current(), StackTrace());
    return false;
  }
}

void ClientApplication::routeErrorsToLog() {
  Logger::installToolkitErrorHandler();
  errorsRouted = true;
}

}  // namespace velmorin
