#pragma once

#include "core/app_info/app_info_entity.h"
#include "core/logger/layer_loggers.h"
#include "core/state/notifier.h"
#include "features/app_update/model/app_update_state.h"

#include <QCoroTask>

#include <memory>
#include <optional>

namespace velmorin {

/// The update check: compares the running build with the newest release of the version
/// document and publishes the outcome. Checks are not serialised; the last one to finish decides.
class AppUpdateNotifier : public Notifier<AppUpdateState>,
                          public AppLogger,
                          public std::enable_shared_from_this<AppUpdateNotifier> {
 public:
  AppUpdateState build() override { return {}; }
  /// Checks for a newer release, publishes and answers the outcome; failures become the error
  /// state, nothing is thrown.
  virtual QCoro::Task<AppUpdateState> check();

 private:
  QCoro::Task<AppUpdateState> judge(AppInfoEntity info, RemoteVersionEntity version);
};

inline const auto appUpdateNotifierProvider = NotifierProvider<AppUpdateNotifier>(
    "appUpdateNotifierProvider", [] { return std::make_shared<AppUpdateNotifier>(); });

/// The release whose dialog the user closed without updating; the home title bar's update
/// button shows while it is set.
class DeferredUpdate : public Notifier<std::optional<RemoteVersionEntity>> {
 public:
  std::optional<RemoteVersionEntity> build() override { return std::nullopt; }
  void defer(RemoteVersionEntity version) { setState(std::move(version)); }
};

inline const auto deferredUpdateProvider = NotifierProvider<DeferredUpdate>(
    "deferredUpdateProvider", [] { return std::make_shared<DeferredUpdate>(); });

}  // namespace velmorin
