#include "features/app_update/notifier/app_update_notifier.h"

#include "core/app_info/app_info_provider.h"
#include "core/preferences/shared_preferences.h"
#include "features/app_update/data/app_update_repository.h"
#include "features/app_update/notifier/update_downloader_notifier.h"

#include <stdexcept>

namespace velmorin {
namespace {

const QString kIgnoredReleaseKey = QStringLiteral("ignored_release_version_name");

qint64 parseBuildNumber(const QString& text) {
  bool ok = false;
  const qint64 value = text.toLongLong(&ok, 10);
  if (!ok || text.trimmed() != text || text.startsWith(QLatin1Char('+')))
    throw std::invalid_argument("the build number \"" + text.toStdString() +
                                "\" is not a decimal integer");
  return value;
}

}  // namespace

QCoro::Task<AppUpdateState> AppUpdateNotifier::check() {
  auto self = shared_from_this();
  logger().debug(QStringLiteral("checking for update (store: local)"));
  setState(AppUpdateState::of(AppUpdateState::Kind::checking));
  ProviderContainer& container = ref().container();
  AppUpdateState next;
  try {
    const AppInfoEntity info = co_await container.future(appInfoProvider);
    const auto repository = container.read(appUpdateRepositoryProvider);
    const Result<AppUpdateFailure, RemoteVersionEntity> result =
        co_await repository->getLatestVersion().run();
    if (result.isLeft()) {
      logger().warning(QStringLiteral("failed to get latest version"), AnyError::of(result.left()));
      next = AppUpdateState::failed(result.left());
    } else {
      next = co_await judge(info, result.right());
    }
  } catch (...) {
    const AnyError error = AnyError::current();
    const StackTrace stackTrace = StackTrace::current();
    logger().warning(QStringLiteral("error parsing versions or comparing"), error, stackTrace);
    next = AppUpdateState::failed(AppUpdateFailure::unexpected(error, stackTrace));
  }
  setState(next);
  co_return next;
}

QCoro::Task<AppUpdateState> AppUpdateNotifier::judge(AppInfoEntity info, RemoteVersionEntity v) {
  ProviderContainer& container = ref().container();
  const qint64 build = parseBuildNumber(info.buildNumber);
  if (build < v.minSupportedVersionCode) {
    logger().info(QStringLiteral("Force update required: current build %1 < min supported %2")
                      .arg(build)
                      .arg(v.minSupportedVersionCode));
    v.forceUpdate = true;
    co_return AppUpdateState::available(std::move(v));
  }
  if (build < v.latestVersionCode) {
    const auto store = co_await container.future(sharedPreferencesProvider);
    if (store->getString(kIgnoredReleaseKey) == v.latestVersionName) {
      logger().debug(QStringLiteral("ignored release [%1]").arg(v.latestVersionName));
      co_return AppUpdateState::ignored(std::move(v));
    }
    logger().debug(QStringLiteral("new version available: ") + v.toString());
    co_return AppUpdateState::available(std::move(v));
  }
  logger().info(
      QStringLiteral(
          "already using latest version [build: %1, name: %2], remote: [build: %3, name: %4]")
          .arg(QString::number(build), info.presentVersion(), QString::number(v.latestVersionCode),
               v.latestVersionName));
  co_await container.notifier(updateDownloaderProvider).cleanupDownloads();
  co_return AppUpdateState::of(AppUpdateState::Kind::notAvailable);
}

}  // namespace velmorin
