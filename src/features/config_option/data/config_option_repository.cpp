#include "features/config_option/data/config_option_repository.h"

#include "core/preferences/shared_preferences.h"
#include "features/config_option/data/config_options.h"

namespace velmorin {

ResultTask<ConfigOptionFailure, SingboxConfigOption>
ConfigOptionRepository::getFullSingboxConfigOption() const {
  using Outcome = Result<ConfigOptionFailure, SingboxConfigOption>;
  return exceptionHandler(
      [read = readOptions_]() -> QCoro::Task<Outcome> {
        co_return Outcome::success(co_await read());
      },
      [](const AnyError& error, const StackTrace& stackTrace) {
        return ConfigOptionFailure::unexpected(error, stackTrace);
      });
}

namespace {

QCoro::Task<SingboxConfigOption> currentOptions(ProviderContainer* container) {
  co_return co_await container->future(ConfigOptions::singboxConfigOptions);
}

}  // namespace

std::shared_ptr<ConfigOptionRepository> makeConfigOptionRepository(Ref& ref) {
  ref.watch(sharedPreferencesProvider).requireValue();
  ProviderContainer* container = &ref.container();
  return std::make_shared<ConfigOptionRepository>(
      [container] { return currentOptions(container); });
}

}  // namespace velmorin
