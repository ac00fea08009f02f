#pragma once

// The server catalogue: the list of servers from the backend and the selected server.
//
//   auto servers = container.read(serverListProvider).requireValue();   // throws while none
//   container.notifier(selectedServerNotifierProvider).select(server);

#include "core/state/async_provider.h"
#include "core/state/notifier.h"
#include "features/server/model/server_entity.h"
#include "features/server/model/vpn_activity.h"

#include <QCoroTask>
#include <QList>

#include <functional>
#include <memory>
#include <optional>

namespace velmorin {

class AppwriteDatabases;
class AppwriteRealtime;

/// The readable private servers (at most 100), then the public ones (at most 1000), each part
/// oldest first. A collection that cannot be read adds nothing and is logged; never fails.
QCoro::Task<QList<ServerEntity>> fetchAndMergeServers(std::shared_ptr<AppwriteDatabases> databases);

/// The list stream: one fetch, then one more for each realtime change of either collection,
/// handled one at a time and skipped while the VPN is up or changing state (`activity` tells). A
/// subscription error ends it with that error. With an unconfigured client (offline mode, no
/// backend connected yet) there is nothing to follow: the stream keeps its one list. Cancelling it
/// stops the subscription and drops the fetch in flight.
Stream<QList<ServerEntity>> serverListStream(std::shared_ptr<AppwriteDatabases> databases,
                                             std::shared_ptr<AppwriteRealtime> realtime,
                                             std::function<VpnActivity()> activity);

/// The VPN's activity as the server catalogue sees it, kept for the run: down until the
/// connection tells otherwise (features/connection updates it with every engine status).
class VpnActivityNotifier : public Notifier<VpnActivity> {
 public:
  VpnActivity build() override { return {}; }
  void set(VpnActivity activity) { setState(std::move(activity)); }
};
inline const auto vpnActivityProvider =
    NotifierProvider<VpnActivityNotifier>("vpnActivityProvider");

/// The servers to connect through, kept for the run: loading until the first fetch ends, then
/// the latest list; an error only after the realtime subscription failed. Starts again when the
/// backend handles are replaced or it is invalidated.
Stream<QList<ServerEntity>> serverList(Ref ref);
inline const auto serverListProvider =
    StreamProvider<QList<ServerEntity>>("serverListProvider", serverList);

/// The selected server, kept for the run: ServerEntity::automatic() until the stored selection
/// is restored (secure-store key "selected_server", moved there once from the preference of the
/// same key) or the user picks one; kept in step with every non-empty server list (a server that
/// left the list falls back to the automatic choice, a changed one is taken from the list).
/// Listeners hear of every record that is not identical() to the current one, so picking a
/// server again from a reloaded list counts as a change; picking it again from the same list not.
class SelectedServerNotifier : public Notifier<ServerEntity>,
                               public std::enable_shared_from_this<SelectedServerNotifier> {
 public:
  static inline const QString kKey = QStringLiteral("selected_server");

  ServerEntity build() override;
  /// Sets the selection at once and stores it (the automatic choice deletes the stored record);
  /// a store failure is logged and leaves the selection as set.
  void select(ServerEntity server);

 private:
  QCoro::Task<> restoreThenSync();
  QCoro::Task<> restore();
  void persist(const ServerEntity& server);
  void syncWithServerList(const QList<ServerEntity>& servers);
};

namespace state_detail {
/// The selection's state publishes every record that is not identical() to the current one
/// (where other states compare with ==).
template <>
void ValueElement<ServerEntity>::setState(ServerEntity next);
}  // namespace state_detail

inline const auto selectedServerNotifierProvider =
    NotifierProvider<SelectedServerNotifier>("selectedServerNotifierProvider");

/// The stored form of a selection: a JSON object with the texts "id", "country", "city" and
/// "url", in this order.
QString selectedServerJson(const ServerEntity& server);
/// A stored selection: "id" must be text; "country", "city" and "url" text, null or absent
/// (empty). Throws std::invalid_argument for anything else.
ServerEntity selectedServerFromJson(const QString& json);

}  // namespace velmorin
