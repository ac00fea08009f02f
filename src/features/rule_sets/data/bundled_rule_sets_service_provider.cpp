#include "features/rule_sets/data/bundled_rule_sets_service_provider.h"

#include "core/directories/app_directories_provider.h"

namespace velmorin {

QCoro::Task<std::shared_ptr<BundledRuleSetsService>> buildBundledRuleSetsService(Ref ref) {
  const Directories directories = co_await ref.watchFuture(appDirectoriesProvider);
  auto service = std::make_shared<BundledRuleSetsService>(
      directories.workingDir.filePath(QStringLiteral("rule-sets")));
  co_await service->extract();
  co_return service;
}

}  // namespace velmorin
