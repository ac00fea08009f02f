#pragma once

#include "core/async/fire_and_forget.h"
#include "core/router/router_provider.h"
#include "core/router/routes.h"
#include "core/state/provider.h"

#include <functional>
#include <memory>

namespace velmorin {

/// Opens the support chat page ("/support") as a full page above the shell.
inline const auto supportChatOpenerProvider = Provider<std::function<void()>>(
    "supportChatOpenerProvider", [](Ref& ref) -> std::function<void()> {
      std::weak_ptr<Router> weak = ref.read(routerProvider);
      return [weak] {
        if (auto router = weak.lock())
          fireAndForget([](std::shared_ptr<Router> r) -> QCoro::Task<> {
            co_await SupportChatRoute().push(*r);
          }(router));
      };
    });

}  // namespace velmorin
