#pragma once

#include "core/app_info/app_info_entity.h"
#include "core/state/async_provider.h"

namespace velmorin {

/// The environment of the run. Has no value of its own: the entry routine creates the container
/// with it overridden (`environmentProvider.overrideWithValue(Environment::prod)`); reading it
/// otherwise fails with "override environmentProvider".
inline const auto environmentProvider =
    Provider<Environment>("environmentProvider", [](Ref&) -> Environment {
      throw ProviderError(QStringLiteral("override environmentProvider"));
    });

/// Builds the application information of this executable in the watched environment.
class AppInfo : public AsyncNotifier<AppInfoEntity> {
 public:
  QCoro::Task<AppInfoEntity> build() override {
    co_return loadAppInfo(ref().watch(environmentProvider));
  }
};

/// The application information; loaded once and kept for the run.
inline const auto appInfoProvider = AsyncNotifierProvider<AppInfo>("appInfoProvider");

}  // namespace velmorin
