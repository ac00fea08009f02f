#pragma once

#include "core/logger/layer_loggers.h"
#include "core/model/exception_handler.h"
#include "core/model/result_task.h"
#include "core/state/provider.h"
#include "features/config_option/model/config_option_failure.h"
#include "singbox/model/singbox_config_option.h"

#include <QCoroTask>

#include <functional>
#include <memory>

namespace velmorin {

/// Hands the current engine options to the connection as a failure-or-value result.
///
///   ConfigOptionRepository repo([&] { return currentOptions(); });
///   auto result = co_await repo.getFullSingboxConfigOption().run();
class ConfigOptionRepository : public ExceptionHandler, public InfraLogger {
 public:
  /// Reads the current value of the assembled options.
  using Reader = std::function<QCoro::Task<SingboxConfigOption>()>;

  explicit ConfigOptionRepository(Reader readOptions) : readOptions_(std::move(readOptions)) {}

  /// Each run awaits the current options; anything thrown becomes ConfigOptionFailure.unexpected.
  ResultTask<ConfigOptionFailure, SingboxConfigOption> getFullSingboxConfigOption() const;

 private:
  Reader readOptions_;
};

/// The repository over ConfigOptions::singboxConfigOptions of the reading container; needs the
/// loaded preference store.
std::shared_ptr<ConfigOptionRepository> makeConfigOptionRepository(Ref& ref);

inline const auto configOptionRepositoryProvider =
    Provider<std::shared_ptr<ConfigOptionRepository>>("configOptionRepositoryProvider",
                                                      makeConfigOptionRepository);

}  // namespace velmorin
