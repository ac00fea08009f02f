#pragma once

// The one state holder of the connection for the whole client.
//
//   auto sub = container.listen(connectionNotifierProvider, [](const AsyncValue<ConnectionStatus>&
//   s) {...}); co_await container.notifier(connectionNotifierProvider).toggleConnection(); bool up
//   = co_await container.future(serviceRunningProvider);

#include "core/logger/layer_loggers.h"
#include "core/state/async_provider.h"
#include "features/connection/model/connection_status.h"

#include <QCoroTask>

#include <memory>
#include <optional>

namespace velmorin {

/// Publishes the tunnel's status as the connection repository reports it and runs the connect
/// and disconnect procedures on request. Its state is
///   - loading until the first status arrives (the status stream replays the latest at once);
///   - data with every status the repository's stream yields;
///   - error with a ConnectionFailure (or the stream's own error) after a failed procedure.
///     The error keeps the last status as its value (AsyncValue::valueOrNull()); the next status
///     of the stream replaces it.
/// A connect attempt that fails before the repository runs (no server list yet, the list failed
/// to load, the configuration could not be built) also ends in the error state, with an
/// unexpected ConnectionFailure carrying what was thrown.
///
/// Needs connectionRepositoryProvider, configOptionRepositoryProvider (the options a connect hands
/// over), dynamicConfigServiceProvider, serverListProvider, selectedServerNotifierProvider,
/// translationsProvider, Preferences::disableMemoryLimit, hapticServiceProvider, clockProvider.
class ConnectionNotifier : public AsyncNotifier<ConnectionStatus>,
                           public AppLogger,
                           public std::enable_shared_from_this<ConnectionNotifier> {
 public:
  QCoro::Task<ConnectionStatus> build() override;

  /// Connects unless the current status is connected (also while loading or after a failure
  /// that kept disconnected); disconnects when it is connected. Completes with the attempt.
  QCoro::Task<> toggleConnection();
  /// Disconnects when connected; does nothing in any other status.
  QCoro::Task<> disconnect();
  /// When connected: disconnects and connects at once (the engine options changed).
  QCoro::Task<> applyChangesAndReconnect();

  /// The status the state holds (also in the error state); none while loading.
  std::optional<ConnectionStatus> currentStatus() const;

 private:
  struct Live;
  QCoro::Task<> connectAttempt();
  /// `reconnecting`: a connect follows at once (the desktop keeps its proxy on the engine).
  QCoro::Task<> disconnectAttempt(bool reconnecting = false);
  QCoro::Task<> onConfigSourceChanged();
  void publish(AsyncValue<ConnectionStatus> next);
  void setFailure(const ConnectionFailure& failure);
  bool isConnected() const;

  std::shared_ptr<Live> live_;
};

/// The connection state holder, kept for the run.
inline const auto connectionNotifierProvider =
    AsyncNotifierProvider<ConnectionNotifier>("connectionNotifierProvider");

namespace connection_detail {
bool holdsConnected(const AsyncValue<ConnectionStatus>& state);
/// True exactly while the holder's state is data with connected (false in the error state).
inline const auto connectedFlagProvider = Provider<bool>("connectedFlagProvider", [](Ref& ref) {
  return holdsConnected(ref.watch(connectionNotifierProvider));
});
}  // namespace connection_detail

/// Whether the tunnel is up: true exactly while the connection holder's state is data with
/// connected. Rebuilt only when that truth value changes. Kept for the run.
inline const auto serviceRunningProvider =
    FutureProvider<bool>("serviceRunningProvider", [](Ref ref) -> QCoro::Task<bool> {
      co_return ref.watch(connection_detail::connectedFlagProvider);
    });

}  // namespace velmorin
