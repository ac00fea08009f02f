#include "features/settings/notifier/microsoft_store_loopback_fix.h"

#include "features/settings/data/loopback_exemption.h"

namespace velmorin {

QCoro::Task<bool> MicrosoftStoreLoopbackFix::build() {
  auto exemption = ref().read(loopbackExemptionProvider);
  co_return co_await exemption->isApplied();
}

QCoro::Task<bool> MicrosoftStoreLoopbackFix::apply() {
  auto exemption = ref().read(loopbackExemptionProvider);
  const bool applied = co_await exemption->apply();
  if (mounted()) ref().invalidateSelf();
  co_return applied;
}

}  // namespace velmorin
