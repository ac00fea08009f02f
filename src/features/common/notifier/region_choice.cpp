#include "features/common/notifier/region_choice.h"

#include "features/config_option/data/config_options.h"

namespace velmorin {

QCoro::Task<> changeRegion(ProviderContainer& container, Region region) {
  co_await container.notifier(ConfigOptions::region).update(region);
  co_await container.notifier(ConfigOptions::directDnsAddress).reset();
}

}  // namespace velmorin
