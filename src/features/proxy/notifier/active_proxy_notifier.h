#pragma once

#include "core/async/clock.h"
#include "core/logger/layer_loggers.h"
#include "core/state/notifier.h"
#include "core/state/stream_notifier.h"
#include "features/proxy/model/proxy_entity.h"
#include "utils/pacing.h"

#include <QCoroTask>

#include <memory>
#include <optional>

namespace velmorin {

/// Whether a URL test of the active outbound runs while it has no delay yet: from the test's
/// start (a tap, or the connect's test) until the active outbound reports a delay, the engine
/// stops, or kBound has passed. The engine does not say when a test ends (every test ends with
/// a delay, the time-out delay when it fails); the bound keeps a test whose result never comes
/// from keeping the chip's shimmer running. Needs clockProvider.
class ActiveProxyTestNotifier : public Notifier<bool> {
 public:
  /// Longer than the engine's test of a member (5 s) and the check of its server after a failure.
  static constexpr Millis kBound{20000};

  bool build() override { return false; }
  void begin();
  void end();

 private:
  TimerHandle bound_;
};

inline const auto activeProxyTestNotifierProvider =
    NotifierProvider<ActiveProxyTestNotifier>("activeProxyTestNotifierProvider");

/// The active outbound: the first member of the engine's first active group. Errors:
/// ProxyFailure::serviceNotRunning while the engine does not run, the failure of a message (or a
/// message without a first member) until the next good one, or the engine's refusal to open the
/// stream. Rebuilt when the running state or the repository changes; each build has an engine
/// subscription of its own. A build whose first active outbound has no delay (a connect) has it
/// tested once: a chosen server by a test of its group, the automatic choice by the engine's own
/// first round; activeProxyTestNotifierProvider says while that runs. Needs serviceRunningProvider,
/// proxyRepositoryProvider, hapticServiceProvider and clockProvider.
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
  /// Follows the active outbound `active` of group `group` for the test flag; `connectTestDue`
  /// is the build's own: whether its test on connect is still to come.
  void followTest(const ProxyGroupEntity& group, const ProxyItemEntity& active,
                  bool& connectTestDue);
  QCoro::Task<> testOnConnect(QString group);

  std::optional<Throttler> throttler_;  // made on the first build, on the run's clock
};

/// Released 20 s after the last listener leaves.
inline const auto activeProxyNotifierProvider =
    StreamNotifierProvider<ActiveProxyNotifier>::autoDispose("activeProxyNotifierProvider");

}  // namespace velmorin
