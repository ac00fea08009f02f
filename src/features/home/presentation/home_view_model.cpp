#include "features/home/presentation/home_view_model.h"

#include "core/appwrite/appwrite_client.h"
#include "core/async/fire_and_forget.h"
#include "core/router/router_provider.h"
#include "core/router/routes.h"
#include "features/app/root_scaffold.h"
#include "features/server/notifier/server_list.h"

#include <QTimer>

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
    QString state;
    QString errorText = errorText_;
    switch (list.kind()) {
      case Kind::Loading:
        state = QStringLiteral("loading");
        break;
      case Kind::Error:
        state = QStringLiteral("error");
        errorText = list.errorOrNull()->toString();
        break;
      case Kind::Data:
        state = QStringLiteral("data");
        break;
    }
    if (state == listState_ && errorText == errorText_) return;
    listState_ = state;
    errorText_ = errorText;
    notifyListChanged();
  });
}

void HomeViewModel::notifyListChanged() {
  if (notifying_) {
    if (notifyPending_) return;
    notifyPending_ = true;
    QTimer::singleShot(0, this, [this] {
      notifyPending_ = false;
      notifyListChanged();
    });
    return;
  }
  notifying_ = true;
  Q_EMIT changed();
  notifying_ = false;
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
