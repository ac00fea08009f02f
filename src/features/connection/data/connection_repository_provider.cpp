#include "features/connection/data/connection_repository_provider.h"

#include "core/directories/app_directories_provider.h"
#include "core/platform/system_proxy_owner.h"
#include "core/state/async_provider.h"
#include "core/state/clock_provider.h"
#include "features/connection/data/connection_platform_source.h"
#include "features/rule_sets/data/bundled_rule_sets_service_provider.h"
#include "singbox/service/singbox_service_provider.h"

namespace velmorin {

std::shared_ptr<ConnectionRepository> makeConnectionRepository(Ref& ref) {
  const Directories directories = ref.watch(appDirectoriesProvider).requireValue();
  ProviderContainer* container = &ref.container();
  return std::make_shared<ConnectionRepositoryImpl>(
      directories, ref.watch(singboxServiceProvider),
      std::make_shared<ConnectionPlatformSourceImpl>(),
      [container] { return container->future(bundledRuleSetsServiceProvider); },
      *ref.read(clockProvider), ref.watch(systemProxyOwnerProvider));
}

}  // namespace velmorin
