#include "features/window/notifier/connection_control.h"

namespace velmorin {

namespace {

// Until the connection state holder exists the client has no tunnel to drive.
class NoConnection final : public ConnectionControl {
 public:
  QCoro::Task<> toggleConnection() override { co_return; }
  QCoro::Task<> disconnect() override { co_return; }
};

}  // namespace

std::shared_ptr<ConnectionControl> buildConnectionControl(Ref&) {
  return std::make_shared<NoConnection>();
}

ConnectionStatus buildShownConnectionStatus(Ref&) { return ConnectionStatus::disconnected(); }

}  // namespace velmorin
