#pragma once

#include "core/async/clock.h"
#include "core/logger/layer_loggers.h"
#include "core/state/async_provider.h"
#include "features/proxy/model/ip_info.h"

#include <optional>

namespace velmorin {

/// How often the exit IP is looked up again while the engine runs.
inline constexpr Millis kIpCheckInterval{300'000};

/// The exit IP: looked up when the engine has started (at once and again after 3 s, when the
/// engine's URL test has chosen an outbound), when the active outbound's selection changes, every
/// 300 s while the engine runs, and on request (refresh(), also while the engine does not run:
/// then the machine's own public address). Its errors are ProxyFailure: serviceNotRunning while
/// the engine does not run, unknownIp when nothing is known (the automatic check is off, or
/// every lookup failed without an earlier result since the engine started).
class IpInfoNotifier : public AsyncNotifier<IpInfo>, public AppLogger {
 public:
  QCoro::Task<IpInfo> build() override;

  /// Asks for a new lookup and returns once the rebuild has been requested (after 500 ms).
  /// Does nothing while the value is loading, unless `clearCurrent`, which also forgets the
  /// last result so that a failed lookup shows the unknown state instead of an old address.
  virtual QCoro::Task<> refresh(bool clearCurrent = false);

  /// The active outbound's selection moved from `previousTag` to `nextTag` (raw tags; absent
  /// when the new outbound has no selection): refreshes with the current value cleared when the
  /// cleaned tags differ and the automatic check is on.
  void outboundSelectionChanged(const QString& previousTag, const std::optional<QString>& nextTag);

 private:
  void runningChanged(bool before, bool now);
  void followRunning(bool running);

  // Kept across rebuilds; they start afresh only with a new holder.
  bool stopped_ = false;
  bool forced_ = false;
  std::optional<IpInfo> lastIpInfo_;
  TimerHandle settleTimer_;
  TimerHandle periodicCheck_;
};

/// Released 20 s after its last watcher leaves.
inline const auto ipInfoNotifierProvider =
    AsyncNotifierProvider<IpInfoNotifier>::autoDispose("ipInfoNotifierProvider");

}  // namespace velmorin
