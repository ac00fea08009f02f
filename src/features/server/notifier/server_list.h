#pragma once

// The server catalogue as the connection reads it: the list of servers and the selection.
//
//   auto servers = container.read(serverListProvider).requireValue();   // throws while none
//   container.notifier(selectedServerNotifierProvider).select(server);

#include "core/state/async_provider.h"
#include "features/connection/model/connection_status.h"
#include "features/server/model/server_entity.h"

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
/// handled one at a time and skipped while the connection is up or changing (`status` tells the
/// current status; nothing while none is known). A subscription error ends it with that error.
/// Cancelling it stops the subscription and drops the fetch in flight.
Stream<QList<ServerEntity>> serverListStream(std::shared_ptr<AppwriteDatabases> databases,
                                             std::shared_ptr<AppwriteRealtime> realtime,
                                             std::function<std::optional<ConnectionStatus>()> status);

/// The servers to connect through, kept for the run: loading until the first fetch ends, then
/// the latest list; an error only after the realtime subscription failed. Starts again when the
/// backend handles are replaced or it is invalidated.
Stream<QList<ServerEntity>> serverList(Ref ref);
inline const auto serverListProvider = StreamProvider<QList<ServerEntity>>("serverListProvider", serverList);

/// The selected server; ServerEntity::automatic() until the user picks one. Every change of
/// the value notifies listeners.
class SelectedServerNotifier : public Notifier<ServerEntity> {
 public:
  ServerEntity build() override { return ServerEntity::automatic(); }
  void select(ServerEntity server) { setState(std::move(server)); }
};

inline const auto selectedServerNotifierProvider =
    NotifierProvider<SelectedServerNotifier>("selectedServerNotifierProvider");

}  // namespace velmorin
