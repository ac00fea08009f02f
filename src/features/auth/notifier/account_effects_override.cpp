#include "features/auth/notifier/account_effects_override.h"

#include "core/auth/account_effects.h"
#include "features/connection/notifier/connection_notifier.h"
#include "features/server/notifier/server_list.h"

namespace velmorin {

namespace {

class AppAccountEffects final : public AccountEffects {
 public:
  QCoro::Task<> disconnectVpn(ProviderContainer& container) override {
    // Nothing created the connection state yet: nothing can be connected.
    if (!container.exists(connectionNotifierProvider)) co_return;
    co_await container.notifier(connectionNotifierProvider).disconnect();
  }
  void reloadServerCatalogue(ProviderContainer& container) override {
    container.invalidate(serverListProvider);
  }
};

}  // namespace

Override accountEffectsOverride() {
  return accountEffectsProvider.overrideWith([](Ref&) -> std::shared_ptr<AccountEffects> {
    return std::make_shared<AppAccountEffects>();
  });
}

}  // namespace velmorin
