#include "features/settings/notifier/settings_maintenance.h"

#include "core/async/timeout.h"
#include "core/logger/logger.h"
#include "core/preferences/shared_preferences.h"
#include "core/state/clock_provider.h"
#include "core/state/provider_container.h"
#include "core/storage/secure_storage_provider.h"
#include "features/connection/notifier/connection_control.h"
#include "features/desktop/data/relaunch.h"
#include "features/settings/data/client_data_wipe.h"

#include <chrono>

namespace velmorin {
namespace {

using namespace std::chrono_literals;

constexpr auto kDisconnectLimit = 5s;

const Logger& log() { return Logger::app(); }

void warn(const QString& prefix, const AnyError& error) {
  log().warning(prefix + error.toString(), error);
}

// Disconnects, giving up the wait after kDisconnectLimit (the disconnect itself runs on).
QCoro::Task<> disconnectWithin(ProviderContainer& container, QString failurePrefix) {
  try {
    auto control = container.read(connectionControlProvider);
    co_await withTimeout(control->disconnect(), kDisconnectLimit, *container.read(clockProvider));
  } catch (...) {
    warn(failurePrefix, AnyError::current());
  }
}

// Runs one synchronous wipe step; a failure is the warning `failurePrefix` + the error.
template <typename F>
void guarded(const QString& failurePrefix, F step) {
  try {
    step();
  } catch (...) {
    warn(failurePrefix, AnyError::current());
  }
}

}  // namespace

void defaultRestartApp() { restartApp(); }

QCoro::Task<> clearAllDataAndRestart(ProviderContainer& container, ClearAllCaller caller) {
  log().info(QStringLiteral("Clear-all: starting full wipe"));
  if (caller == ClearAllCaller::settingsPage) {
    co_await disconnectWithin(container, QStringLiteral("Clear-all: disconnect failed: "));
  }

  guarded(QStringLiteral("Clear-all: secure storage clear failed: "), [&] {
    container.read(secureStorageProvider)->deleteAll();
    log().info(QStringLiteral("Clear-all: secure storage cleared"));
  });

  try {
    auto store = co_await container.future(sharedPreferencesProvider);
    const bool cleared = co_await store->clear();
    if (!cleared) throw PreferenceStoreError("the preference file could not be written");
    log().info(QStringLiteral("Clear-all: preferences cleared"));
  } catch (...) {
    warn(QStringLiteral("Clear-all: preferences clear failed: "), AnyError::current());
  }

  ClientDataLocations where;
  guarded(QStringLiteral("Clear-all: support dir cleanup failed: "), [&] {
    where = container.read(clientDataLocationsProvider);
    deleteFolderContents(where.supportDir);
  });
  guarded(QStringLiteral("Clear-all: documents cookies cleanup failed: "),
          [&] { deleteCookieJars(where.cookieJarRoots); });
  guarded(QStringLiteral("Clear-all: auth dir cleanup failed: "),
          [&] { deleteFolder(where.authDir); });
  guarded(QStringLiteral("Clear-all: temp cleanup failed: "), [&] {
    deleteClientTemporaryEntries(where.tempDir);
    deleteRelaunchFolders(where.systemTempDir);
  });

  log().info(QStringLiteral("Clear-all: done, restarting"));
  container.read(restartAppProvider)();
}

QCoro::Task<> resetAllSettingsAndRestart(ProviderContainer& container) {
  co_await disconnectWithin(container, QStringLiteral("Reset settings: disconnect failed: "));
  auto store = co_await container.future(sharedPreferencesProvider);
  // One change: the kept values are never out of the file, even when the write fails.
  const bool reset = co_await store->retainOnly(kResetKeptKeys);
  if (!reset) throw PreferenceStoreError("the preference file could not be written");
  log().info(QStringLiteral("All settings reset to defaults (locale & region kept)"));
  container.read(restartAppProvider)();
}

}  // namespace velmorin
