#pragma once

#include "core/logger/layer_loggers.h"
#include "core/state/stream_notifier.h"
#include "features/proxy/model/proxy_entity.h"
#include "utils/pacing.h"

#include <QCoroTask>

#include <memory>
#include <optional>

namespace velmorin {

/// The active outbound: the first member of the engine's first active group. Errors:
/// ProxyFailure::serviceNotRunning while the engine does not run, the failure of a message (or a
/// message without a first member) until the next good one, or the engine's refusal to open the
/// stream. Rebuilt when the running state or the repository changes; each build has an engine
/// subscription of its own. Needs serviceRunningProvider, proxyRepositoryProvider,
/// hapticServiceProvider and clockProvider.
class ActiveProxyNotifier : public StreamNotifier<ProxyItemEntity>,
                            public AppLogger,
                            public std::enable_shared_from_this<ActiveProxyNotifier> {
 public:
  QCoro::Task<Stream<ProxyItemEntity>> build() override;

  /// Starts a URL test of the group `tag` unless one was accepted in the last 2 s; completes at
  /// once. The test's failure is logged and reaches the handler of uncaught errors.
  QCoro::Task<> urlTest(QString tag);

 private:
  QCoro::Task<> runUrlTest(QString tag);

  std::optional<Throttler> throttler_;  // made on the first build, on the run's clock
};

/// Released 20 s after the last listener leaves.
inline const auto activeProxyNotifierProvider =
    StreamNotifierProvider<ActiveProxyNotifier>::autoDispose("activeProxyNotifierProvider");

}  // namespace velmorin
