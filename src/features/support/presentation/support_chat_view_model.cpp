#include "features/support/presentation/support_chat_view_model.h"

#include "core/async/fire_and_forget.h"
#include "core/router/router_provider.h"
#include "core/router/routes.h"

namespace velmorin {

void SupportChatViewModel::open() {
  if (!isBound()) return;
  fireAndForget([](std::shared_ptr<Router> router) -> QCoro::Task<> {
    co_await SupportChatRoute().push(*router);
  }(read(routerProvider)));
}

void SupportChatViewModel::close() {
  if (isBound()) read(routerProvider)->pop();
}

}  // namespace velmorin
