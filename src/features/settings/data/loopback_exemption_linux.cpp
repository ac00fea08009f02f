#include "features/settings/data/loopback_exemption.h"

namespace velmorin {

// This system isolates no app from loopback.
std::shared_ptr<LoopbackExemption> makeLoopbackExemption(Ref&) {
  return std::make_shared<NoLoopbackIsolation>();
}

}  // namespace velmorin
