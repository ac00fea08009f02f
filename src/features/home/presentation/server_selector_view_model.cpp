#include "features/home/presentation/server_selector_view_model.h"

#include "core/async/fire_and_forget.h"
#include "core/haptic/haptic_service_provider.h"
#include "core/localization/locale_preferences.h"
#include "core/localization/translations.h"
#include "features/config/data/link_text.h"
#include "features/home/model/server_marking.h"
#include "features/proxy/notifier/proxies_overview_notifier.h"
#include "features/proxy/presentation/active_proxy_delay_view_model.h"
#include "features/server/model/server_display_name.h"
#include "features/server/notifier/server_list.h"

namespace velmorin {

ServerSelectorViewModel::ServerSelectorViewModel(QObject* parent) : ViewModel(parent) {}

bool ServerSelectorViewModel::premium() const { return selectorMarkedPremium(selected_, servers_); }

QString ServerSelectorViewModel::glyph() const {
  if (selected_.isPremium()) return QStringLiteral("premium");
  if (selected_ == ServerEntity::automatic()) return QStringLiteral("auto");
  return QStringLiteral("server");
}

void ServerSelectorViewModel::bind() {
  watch(translationsProvider, [this](const auto&) { refresh(); });
  watch(serverListProvider, [this](const AsyncValue<QList<ServerEntity>>& list) {
    servers_ = list.valueOr({});
    refresh();
  });
  watch(selectedServerNotifierProvider, [this](const ServerEntity& server) {
    selected_ = server;
    refresh();
  });
  // Servers the running engine left out or could not reach report the time-out delay.
  watch(proxiesOverviewNotifierProvider, [this](const AsyncValue<QList<ProxyGroupEntity>>& groups) {
    QSet<QString> tags;
    for (const auto& group : groups.valueOr({})) {
      for (const auto& item : group.items()) {
        if (item.urlTestDelay() > ActiveProxyDelayViewModel::kTimeoutDelay) tags.insert(item.tag());
      }
    }
    if (tags == unavailableTags_) return;
    unavailableTags_ = std::move(tags);
    refresh();
  });
}

void ServerSelectorViewModel::refresh() {
  const auto t = read(translationsProvider);
  title_ = serverDisplayName(selected_, t->server().automatic());
  options_.setLive(selectedSheetRow(options_.rows(), selected_), anyPremium(servers_),
                   t->server().automatic(), t->general().selserver());
  const QString automaticText = t->server().automatic();
  options_.setUnavailable(
      unavailableSheetRows(options_.rows(), unavailableTags_,
                           [&](const ServerEntity& server) {
                             return outboundTag(serverDisplayName(server, automaticText));
                           }),
      t->general().timeout());
  Q_EMIT changed();
}

void ServerSelectorViewModel::openSheet() {
  if (!isBound()) return;
  options_.setRows(serverSheetRows(servers_));
  refresh();
}

void ServerSelectorViewModel::choose(int row) {
  if (!isBound() || row < 0 || row >= options_.rows().size()) return;
  const ServerEntity server = options_.rows()[row];
  logger().debug(QStringLiteral("server chosen: ") + server.id());
  fireAndForget(read(hapticServiceProvider)->mediumImpact());
  notifier(selectedServerNotifierProvider).select(server);
}

double ServerSelectorViewModel::scrollTarget(double viewportHeight, double maxScrollExtent) const {
  return sheetScrollTarget(options_.selectedRow(), viewportHeight, maxScrollExtent);
}

}  // namespace velmorin
