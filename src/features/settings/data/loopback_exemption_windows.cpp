#include "core/state/clock_provider.h"
#include "features/settings/data/loopback_exemption.h"

namespace velmorin {

std::shared_ptr<LoopbackExemption> makeLoopbackExemption(Ref& ref) {
  return std::make_shared<CheckNetIsolationExemption>(*ref.read(clockProvider));
}

}  // namespace velmorin
