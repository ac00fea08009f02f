#include "features/home/presentation/home_view_model.h"

#include "core/appwrite/appwrite_client.h"
#include "core/async/fire_and_forget.h"
#include "core/router/router_provider.h"
#include "core/router/routes.h"
#include "features/app/root_scaffold.h"
#include "features/server/notifier/server_list.h"

namespace velmorin {

bool HomeViewModel::showsFooter(double windowWidth) {
  return RootScaffold::layoutFor(windowWidth) != ShellLayout::extendedRail;
}

void HomeViewModel::setWindowWidth(double width) {
  if (width == windowWidth_) return;
  windowWidth_ = width;
  Q_EMIT changed();
}

void HomeViewModel::bind() {
  watch(serverListProvider, [this](const AsyncValue<QList<ServerEntity>>& list) {
    using Kind = AsyncValue<QList<ServerEntity>>::Kind;
    switch (list.kind()) {
      case Kind::Loading:
        listState_ = QStringLiteral("loading");
        break;
      case Kind::Error:
        listState_ = QStringLiteral("error");
        errorText_ = list.errorOrNull()->toString();
        break;
      case Kind::Data:
        listState_ = QStringLiteral("data");
        break;
    }
    Q_EMIT changed();
  });
}

void HomeViewModel::openQuickSettings() {
  if (!isBound()) return;
  const auto router = read(routerProvider);
  fireAndForget([](std::shared_ptr<Router> router) -> QCoro::Task<> {
    co_await QuickSettingsRoute().push(*router);
  }(router));
}

void HomeViewModel::refresh() {
  if (!isBound()) return;
  logger().debug(QStringLiteral("refreshing the server list"));
  container().invalidate(appwriteClientProvider);
  container().invalidate(serverListProvider);
}

}  // namespace velmorin
