#include "features/proxy/notifier/proxies_overview_notifier.h"

#include "core/async/stream_throttle.h"
#include "core/haptic/haptic_service_provider.h"
#include "core/state/clock_provider.h"
#include "features/connection/notifier/connection_notifier.h"
#include "features/proxy/data/proxy_repository.h"
#include "features/proxy/notifier/proxies_sort_notifier.h"

namespace velmorin {

using namespace std::chrono_literals;

using Groups = QList<ProxyGroupEntity>;

QCoro::Task<Stream<Groups>> ProxiesOverviewNotifier::build() {
  ref().disposeDelay(15s);
  const bool running = co_await ref().watchFuture(serviceRunningProvider);
  if (!running) throw ProxyFailure::serviceNotRunning();
  const ProxiesSort sort = ref().watch(proxiesSortNotifierProvider);
  const auto repository = ref().watch(proxyRepositoryProvider);
  Clock& clock = *ref().read(clockProvider);
  Logger* log = &logger();
  const Stream<ProxyGroupsResult> results =
      throttleLatest(repository->watchProxies(), kThrottleWindow, clock);
  co_return results.transform<Groups>(
      [sort, log](StreamController<Groups>& out, const ProxyGroupsResult& result) {
        if (result.isLeft()) {
          log->warning(QStringLiteral("error receiving proxies"), AnyError::of(result.left()));
          out.addError(AnyError::of(result.left()));
          return;
        }
        out.add(sortOutbounds(result.right(), sort));
      },
      [](StreamController<Groups>& out, const AnyError& error, const StackTrace& stackTrace) {
        out.addError(error, stackTrace);
      });
}

QCoro::Task<> ProxiesOverviewNotifier::urlTest(QString groupTag) {
  auto self = shared_from_this();
  logger().debug(QStringLiteral("testing group: [%1]").arg(groupTag));
  if (state().kind() != State::Kind::Data) co_return;
  const auto repository = ref().read(proxyRepositoryProvider);
  const auto haptics = ref().read(hapticServiceProvider);
  co_await haptics->lightImpact();
  const Result<ProxyFailure, Unit> result = co_await repository->urlTest(groupTag).run();
  if (result.isLeft()) {
    logger().error(QStringLiteral("error testing group"), AnyError::of(result.left()));
    throw result.left();
  }
}

QCoro::Task<> ProxiesOverviewNotifier::changeProxy(QString groupTag, QString outboundTag) {
  auto self = shared_from_this();
  logger().debug(
      QStringLiteral("changing proxy, group: [%1] - outbound: [%2]").arg(groupTag, outboundTag));
  if (state().kind() != State::Kind::Data) co_return;
  const Groups before = *state().valueOrNull();
  const auto repository = ref().read(proxyRepositoryProvider);
  const auto haptics = ref().read(hapticServiceProvider);
  co_await haptics->lightImpact();
  const Result<ProxyFailure, Unit> result =
      co_await repository->selectProxy(groupTag, outboundTag).run();
  if (result.isLeft()) {
    logger().warning(QStringLiteral("error selecting outbound"), AnyError::of(result.left()));
    throw result.left();
  }
  if (!mounted()) co_return;
  Groups after;
  after.reserve(before.size());
  for (const auto& group : before)
    after.append(group.tag() == groupTag ? group.withSelected(outboundTag) : group);
  setState(State::data(std::move(after)));
}

}  // namespace velmorin
