#include "features/app_update/data/app_update_repository.h"

#include "build_settings.h"
#include "core/appwrite/appwrite_account.h"
#include "core/appwrite/appwrite_client.h"

#include <QDateTime>

namespace velmorin {

ResultTask<AppUpdateFailure, RemoteVersionEntity> AppwriteAppUpdateRepository::getLatestVersion() {
  Ref ref = ref_;
  const Logger* log = &logger();
  return exceptionHandler(
      [ref, log]() mutable -> QCoro::Task<Result<AppUpdateFailure, RemoteVersionEntity>> {
        const std::shared_ptr<AppwriteDatabases> databases = ref.read(appwriteDatabasesProvider);
        const QString platform = QString::fromLatin1(settings::kUpdatePlatformId);
        log->debug(QStringLiteral("Fetching app version for platform: ") + platform);
        const AppwriteDocument document = co_await databases->getDocument(
            QString::fromLatin1(kAppwriteProjectId), QStringLiteral("app_versions"), platform);
        const RemoteVersionEntity version =
            RemoteVersionEntity::fromDocument(document.data, QDateTime::currentDateTime());
        log->debug(QStringLiteral("Fetched remote version: ") + version.toString());
        co_return Right{version};
      },
      [](const AnyError& error, const StackTrace& stackTrace) {
        return AppUpdateFailure::unexpected(error, stackTrace);
      });
}

}  // namespace velmorin
