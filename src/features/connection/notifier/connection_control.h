#pragma once

#include "core/state/provider.h"
#include "features/connection/model/connection_failure.h"
#include "features/connection/model/connection_status.h"

#include <QCoroTask>

#include <memory>
#include <optional>

namespace velmorin {

/// What the window and the tray do with the connection.
class ConnectionControl {
 public:
  virtual ~ConnectionControl() = default;
  /// Connects in any state but connected, disconnects when connected. Completes with the attempt:
  /// its failure, nothing when it succeeded.
  virtual QCoro::Task<std::optional<ConnectionFailure>> toggleConnection() = 0;
  /// Disconnects when connected; does nothing otherwise.
  virtual QCoro::Task<> disconnect() = 0;
  /// Quitting, before the disconnect: gives the desktop's proxy setting back and deletes the
  /// temporary configuration files, in any state. Never fails.
  virtual QCoro::Task<> giveBackBeforeQuit() { co_return; }
  /// A connect may come soon (the pointer or the keyboard reached the connect button, or it was
  /// tapped): the engine is loaded and set up now, in the background, once, so that the connect
  /// does not wait for it. Nothing by default.
  virtual void prepareConnect() {}
};

/// The connection's operations for the window and the tray.
std::shared_ptr<ConnectionControl> buildConnectionControl(Ref& ref);
inline const auto connectionControlProvider = Provider<std::shared_ptr<ConnectionControl>>(
    "connectionControlProvider", buildConnectionControl);

/// The status the tray shows: the connection state's status, the last one it held while it
/// reloads or after an error, disconnected when it never held one.
ConnectionStatus buildShownConnectionStatus(Ref& ref);
inline const auto shownConnectionStatusProvider =
    Provider<ConnectionStatus>("shownConnectionStatusProvider", buildShownConnectionStatus);

}  // namespace velmorin
