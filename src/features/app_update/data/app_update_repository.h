#pragma once

#include "core/logger/layer_loggers.h"
#include "core/model/exception_handler.h"
#include "core/state/provider.h"
#include "features/app_update/model/app_update_failure.h"
#include "features/app_update/model/remote_version_entity.h"

#include <memory>

namespace velmorin {

/// Where the client learns of new releases.
class AppUpdateRepository {
 public:
  virtual ~AppUpdateRepository() = default;
  /// The newest release, or the failure of reading it.
  virtual ResultTask<AppUpdateFailure, RemoteVersionEntity> getLatestVersion() = 0;
};

/// Reads this platform's version document (collection "app_versions", document id from the
/// build settings) through the backend's documents database.
class AppwriteAppUpdateRepository : public AppUpdateRepository,
                                    public ExceptionHandler,
                                    public InfraLogger {
 public:
  explicit AppwriteAppUpdateRepository(Ref ref) : ref_(std::move(ref)) {}
  ResultTask<AppUpdateFailure, RemoteVersionEntity> getLatestVersion() override;

 private:
  Ref ref_;
};

inline const auto appUpdateRepositoryProvider = Provider<std::shared_ptr<AppUpdateRepository>>(
    "appUpdateRepositoryProvider", [](Ref& ref) -> std::shared_ptr<AppUpdateRepository> {
      return std::make_shared<AppwriteAppUpdateRepository>(ref);
    });

}  // namespace velmorin
