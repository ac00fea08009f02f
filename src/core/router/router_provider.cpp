#include "core/router/router_provider.h"

#include "core/router/router_listenable.h"

namespace velmorin {

std::shared_ptr<Router> buildRouter(Ref& ref) {
  // Kept alive while the router is; its own rebuilds keep the same notifier object.
  ref.listen(routerListenableProvider, [](const AsyncValue<bool>&) {});
  std::shared_ptr<RouterListenable> listenable =
      ref.notifier(routerListenableProvider).shared_from_this();
  std::weak_ptr<RouterListenable> weakListenable = listenable;

  auto router = std::make_shared<Router>(Router::Options{
      .redirect = [weakListenable](const QString& location) -> std::optional<QString> {
        if (auto l = weakListenable.lock()) return l->redirect(location);
        return std::nullopt;
      }});
  std::weak_ptr<Router> weakRouter = router;
  listenable->setListener([weakRouter] {
    if (auto r = weakRouter.lock()) r->refresh();
  });
  ref.onDispose([listenable] { listenable->setListener(nullptr); });
  return router;
}

}  // namespace velmorin
