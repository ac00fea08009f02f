#include "core/auth/account_effects.h"

namespace velmorin {

QCoro::Task<> AccountEffects::disconnectVpn(ProviderContainer&) { co_return; }

void AccountEffects::reloadServerCatalogue(ProviderContainer&) {}

}  // namespace velmorin
