#include "features/connection/notifier/connection_control.h"

#include "core/async/fire_and_forget.h"
#include "features/connection/data/connection_repository_provider.h"
#include "features/connection/notifier/connection_notifier.h"

namespace velmorin {

namespace {

// The connection state holder's operations.
class HolderConnectionControl final : public ConnectionControl {
 public:
  explicit HolderConnectionControl(ProviderContainer& container) : container_(container) {}
  QCoro::Task<std::optional<ConnectionFailure>> toggleConnection() override {
    ProviderContainer& container = container_;
    QCoro::Task<> attempt = container.notifier(connectionNotifierProvider).toggleConnection();
    co_await attempt;
    // A failed procedure leaves the holder in its error state with the failure.
    const AsyncValue<ConnectionStatus> state = container.read(connectionNotifierProvider);
    const ConnectionFailure* failure =
        state.errorOrNull() ? state.errorOrNull()->as<ConnectionFailure>() : nullptr;
    co_return failure ? std::optional<ConnectionFailure>(*failure) : std::nullopt;
  }
  QCoro::Task<> disconnect() override {
    return container_.notifier(connectionNotifierProvider).disconnect();
  }
  QCoro::Task<> giveBackBeforeQuit() override {
    return container_.read(connectionRepositoryProvider)->giveBackBeforeQuit();
  }
  void prepareConnect() override {
    // Once: a failed set-up is tried again by the connect itself.
    if (prepared_) return;
    prepared_ = true;
    fireAndForget(container_.read(connectionRepositoryProvider)->setup().run());
  }

 private:
  ProviderContainer& container_;
  bool prepared_ = false;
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
