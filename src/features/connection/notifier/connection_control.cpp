#include "features/connection/notifier/connection_control.h"

#include "features/connection/notifier/connection_notifier.h"

namespace velmorin {

namespace {

// The connection state holder's operations.
class HolderConnectionControl final : public ConnectionControl {
 public:
  explicit HolderConnectionControl(ProviderContainer& container) : container_(container) {}
  QCoro::Task<> toggleConnection() override {
    return container_.notifier(connectionNotifierProvider).toggleConnection();
  }
  QCoro::Task<> disconnect() override {
    return container_.notifier(connectionNotifierProvider).disconnect();
  }

 private:
  ProviderContainer& container_;
};

}  // namespace

std::shared_ptr<ConnectionControl> buildConnectionControl(Ref& ref) {
  return std::make_shared<HolderConnectionControl>(ref.container());
}

ConnectionStatus buildShownConnectionStatus(Ref& ref) {
  const AsyncValue<ConnectionStatus> state = ref.watch(connectionNotifierProvider);
  // While it reloads or after an error the state keeps the last status as its value.
  if (const ConnectionStatus* status = state.valueOrNull()) return *status;
  return ConnectionStatus::disconnected();
}

}  // namespace velmorin
