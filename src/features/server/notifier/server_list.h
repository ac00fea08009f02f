#pragma once

// The server catalogue as the connection reads it: the list of servers and the selection.
// Both are stand-ins until the server screens supply them; their names and states are the ones
// the connection relies on, and tests override them.
//
//   auto servers = container.read(serverListProvider).requireValue();   // throws while none
//   container.notifier(selectedServerNotifierProvider).select(server);

#include "core/state/async_provider.h"
#include "features/server/model/server_entity.h"

#include <QList>

namespace velmorin {

/// Raised by the stand-in server list: no catalogue is loaded in this build.
class ServerListUnavailable : public std::runtime_error {
 public:
  ServerListUnavailable() : std::runtime_error("the server list is not available") {}
};

/// The servers to connect through. Loading until the first load ends; an error when that load
/// failed; a later reload keeps the previous list. Kept for the run.
inline const auto serverListProvider = StreamProvider<QList<ServerEntity>>(
    "serverListProvider", [](Ref) -> Stream<QList<ServerEntity>> { throw ServerListUnavailable(); });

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
