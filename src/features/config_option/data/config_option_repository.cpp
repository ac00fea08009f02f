#include "features/config_option/data/config_option_repository.h"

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

}  // namespace velmorin
