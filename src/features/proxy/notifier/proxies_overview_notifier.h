#pragma once

#include "core/logger/layer_loggers.h"
#include "core/state/stream_notifier.h"
#include "features/proxy/model/proxy_entity.h"

#include <QCoroTask>

#include <memory>

namespace velmorin {

/// The outbound groups of the running engine, members ordered by proxiesSortNotifierProvider,
/// at most one new list per 100 ms (the newest of each window, at its end). Errors:
/// ProxyFailure::serviceNotRunning while the engine does not run, the failure of a groups
/// message until the next good one, or the engine's refusal to open the groups stream.
/// Rebuilt (loading meanwhile) when the running state, the sort mode or the repository changes.
/// Needs serviceRunningProvider, proxiesSortNotifierProvider, proxyRepositoryProvider,
/// hapticServiceProvider and clockProvider.
class ProxiesOverviewNotifier : public StreamNotifier<QList<ProxyGroupEntity>>,
                                public AppLogger,
                                public std::enable_shared_from_this<ProxiesOverviewNotifier> {
 public:
  static constexpr Millis kThrottleWindow{100};

  QCoro::Task<Stream<QList<ProxyGroupEntity>>> build() override;

  /// Tests the group (only while the state holds data); a failure is logged and thrown.
  QCoro::Task<> urlTest(QString groupTag);
  /// Makes the group use the outbound (only while the state holds data) and shows the choice at
  /// once; a failure is logged and thrown, and the state stays.
  QCoro::Task<> changeProxy(QString groupTag, QString outboundTag);
};

/// Released 15 s after the last listener leaves.
inline const auto proxiesOverviewNotifierProvider =
    StreamNotifierProvider<ProxiesOverviewNotifier>::autoDispose("proxiesOverviewNotifierProvider");

}  // namespace velmorin
