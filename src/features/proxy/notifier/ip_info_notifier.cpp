#include "features/proxy/notifier/ip_info_notifier.h"

#include "core/async/fire_and_forget.h"
#include "core/haptic/haptic_service_provider.h"
#include "core/preferences/preferences.h"
#include "core/state/clock_provider.h"
#include "features/connection/notifier/connection_notifier.h"
#include "features/proxy/data/ip_info_lookup.h"
#include "features/proxy/model/proxy_entity.h"
#include "features/proxy/model/proxy_failure.h"
#include "features/proxy/notifier/active_proxy_notifier.h"

namespace velmorin {

using namespace std::chrono_literals;

namespace {

constexpr Millis kSettleDelay{500};
constexpr Millis kStartDelay{3000};

bool runningOf(const std::optional<AsyncValue<bool>>& state) {
  const bool* value = state ? state->valueOrNull() : nullptr;
  return value && *value;
}

}  // namespace

QCoro::Task<IpInfo> IpInfoNotifier::build() {
  // This build's own handle: ref() is the newest build's once another one has started.
  Ref ref = this->ref();
  ref.disposeDelay(20s);

  CancelToken token;
  Logger* log = &logger();
  ref.onDispose([token, log]() mutable {
    log->debug(QStringLiteral("disposing"));
    token.cancel();
  });

  ref.listen(serviceRunningProvider,
             [this](const std::optional<AsyncValue<bool>>& previous, const AsyncValue<bool>& next) {
               runningChanged(runningOf(previous), runningOf(next));
             });
  ref.listen(activeProxyNotifierProvider,
             [this](const std::optional<AsyncValue<ProxyItemEntity>>& previous,
                    const AsyncValue<ProxyItemEntity>& next) {
               const ProxyItemEntity* before = previous ? previous->valueOrNull() : nullptr;
               const ProxyItemEntity* now = next.valueOrNull();
               if (before && now && before->selectedTag())
                 outboundSelectionChanged(*before->selectedTag(), now->selectedTag());
             });

  const bool autoCheck = ref.watch(Preferences::autoCheckIp);
  const bool running = co_await ref.watchFuture(serviceRunningProvider);
  if (!ref.mounted()) throw ProxyFailure::unknownIp();  // superseded; this result is dropped
  followRunning(running);

  if (!forced_ && !running) throw ProxyFailure::serviceNotRunning();
  if (!forced_ && (stopped_ || !autoCheck)) throw ProxyFailure::unknownIp();
  forced_ = false;

  if (running) {
    const auto clock = ref.read(clockProvider);
    co_await clock->sleep(kSettleDelay);
    if (!ref.mounted()) throw ProxyFailure::unknownIp();
  }

  const auto lookup = ref.watch(ipInfoLookupProvider);
  const Result<ProxyFailure, IpInfo> result = co_await lookup->getCurrentIpInfo(token).run();
  if (!ref.mounted()) throw ProxyFailure::unknownIp();
  if (result.isLeft()) {
    logger().warning(QStringLiteral("error getting proxy ip info"), AnyError::of(result.left()),
                     StackTrace::current());
    if (!lastIpInfo_) throw ProxyFailure::unknownIp();
  } else {
    lastIpInfo_ = result.right();
  }
  // A copy: the task moves what it returns, and the last result must stay.
  IpInfo value = *lastIpInfo_;
  co_return value;
}

QCoro::Task<> IpInfoNotifier::refresh(bool clearCurrent) {
  if (!mounted()) co_return;
  const AsyncValue<IpInfo> current = state();
  if (current.isLoading() && !clearCurrent) co_return;
  logger().debug(QStringLiteral("refreshing (clearCurrent: %1)")
                     .arg(clearCurrent ? QStringLiteral("true") : QStringLiteral("false")));
  if (clearCurrent) {
    lastIpInfo_.reset();
    setState(AsyncValue<IpInfo>::loading());
  } else {
    setState(current.kind() == AsyncValue<IpInfo>::Kind::Data
                 ? AsyncValue<IpInfo>::loading().copyWithPrevious(current)
                 : AsyncValue<IpInfo>::loading());
    fireAndForget(ref().read(hapticServiceProvider)->lightImpact());
  }
  forced_ = true;
  const auto clock = ref().read(clockProvider);
  co_await clock->sleep(kSettleDelay);
  if (mounted()) ref().invalidateSelf();
}

void IpInfoNotifier::outboundSelectionChanged(const QString& previousTag,
                                              const std::optional<QString>& nextTag) {
  const QString before = sanitizedTag(previousTag);
  const std::optional<QString> after =
      nextTag ? std::optional(sanitizedTag(*nextTag)) : std::nullopt;
  if (after == before || !mounted()) return;
  if (!ref().read(Preferences::autoCheckIp)) return;
  logger().debug(QStringLiteral("Active proxy selection changed: [%1] -> [%2]. Refreshing IP.")
                     .arg(before, after.value_or(QStringLiteral("null"))));
  fireAndForget(refresh(true));
}

void IpInfoNotifier::runningChanged(bool before, bool now) {
  if (!before && now) {
    logger().debug(QStringLiteral("service started, waiting for urltest to settle..."));
    stopped_ = false;
    lastIpInfo_.reset();
    Logger* log = &logger();
    settleTimer_ = ref().read(clockProvider)->singleShot(kStartDelay, [this, log] {
      log->debug(QStringLiteral("urltest delay completed, refreshing IP info"));
      if (mounted()) ref().invalidateSelf();
    });
  } else if (before && !now) {
    stopped_ = true;
    lastIpInfo_.reset();
  } else {
    stopped_ = false;
  }
}

void IpInfoNotifier::followRunning(bool running) {
  if (!running) {
    if (!periodicCheck_.isActive()) return;
    periodicCheck_.cancel();
    logger().debug(QStringLiteral("IP check timer stopped."));
    return;
  }
  if (periodicCheck_.isActive()) return;
  logger().debug(QStringLiteral("Starting periodic IP check timer for 5 minutes."));
  Logger* log = &logger();
  periodicCheck_ = ref().read(clockProvider)->periodic(kIpCheckInterval, [this, log] {
    log->debug(QStringLiteral("Timer ticked: refreshing IP info."));
    fireAndForget(refresh());
  });
}

}  // namespace velmorin
