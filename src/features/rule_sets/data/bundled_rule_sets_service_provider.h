#pragma once

#include "core/state/async_provider.h"
#include "features/rule_sets/data/bundled_rule_sets_service.h"

#include <memory>

namespace velmorin {

/// Builds the rule-set service on the "rule-sets" folder of the working directory and runs its
/// extraction to the end.
QCoro::Task<std::shared_ptr<BundledRuleSetsService>> buildBundledRuleSetsService(Ref ref);

/// The rule-set service, ready once the packaged rule sets are extracted; built once per run.
/// A rule-sets folder that cannot be made fails it for the run.
inline const auto bundledRuleSetsServiceProvider =
    FutureProvider<std::shared_ptr<BundledRuleSetsService>>("bundledRuleSetsServiceProvider",
                                                            &buildBundledRuleSetsService);

}  // namespace velmorin
