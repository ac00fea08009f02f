#include "features/proxy/notifier/active_proxy_notifier.h"

#include "core/async/fire_and_forget.h"
#include "core/haptic/haptic_service_provider.h"
#include "core/state/clock_provider.h"
#include "features/connection/notifier/connection_notifier.h"
#include "features/proxy/data/proxy_repository.h"

#include <stdexcept>

namespace velmorin {

using namespace std::chrono_literals;

void ActiveProxyTestNotifier::begin() {
  setState(true);
  bound_ = ref().read(clockProvider)->singleShot(kBound, [this] { setState(false); });
}

void ActiveProxyTestNotifier::end() {
  bound_.cancel();
  setState(false);
}

QCoro::Task<Stream<ProxyItemEntity>> ActiveProxyNotifier::build() {
  ref().disposeDelay(20s);
  if (!throttler_) throttler_.emplace(*ref().read(clockProvider));
  ref().notifier(activeProxyTestNotifierProvider).end();  // a test of an earlier run is over
  const bool running = co_await ref().watchFuture(serviceRunningProvider);
  if (!running) throw ProxyFailure::serviceNotRunning();
  const auto repository = ref().watch(proxyRepositoryProvider);
  co_return repository->watchActiveProxies().transform<ProxyItemEntity>(
      [weak = weak_from_this(), connectTestDue = std::make_shared<bool>(true)](
          StreamController<ProxyItemEntity>& out, const ProxyGroupsResult& result) {
        if (result.isLeft()) {
          out.addError(AnyError::of(result.left()));
        } else if (result.right().isEmpty() || result.right().first().items().isEmpty()) {
          out.addError(AnyError::of(ProxyFailure::unexpected(
              AnyError::of(std::runtime_error("the engine reports no active outbound")))));
        } else {
          const ProxyGroupEntity& group = result.right().first();
          out.add(group.items().first());
          if (auto self = weak.lock())
            self->followTest(group, group.items().first(), *connectTestDue);
        }
      },
      [](StreamController<ProxyItemEntity>& out, const AnyError& error,
         const StackTrace& stackTrace) { out.addError(error, stackTrace); });
}

void ActiveProxyNotifier::followTest(const ProxyGroupEntity& group, const ProxyItemEntity& active,
                                     bool& connectTestDue) {
  if (!mounted()) return;
  auto& test = ref().notifier(activeProxyTestNotifierProvider);
  if (active.urlTestDelay() > 0) {
    connectTestDue = false;
    test.end();
    return;
  }
  if (!std::exchange(connectTestDue, false)) return;
  test.begin();
  // The automatic choice's group tests its members itself when the engine starts.
  if (active.type() == ProxyType::urltest) return;
  std::weak_ptr<ActiveProxyNotifier> weak = weak_from_this();
  throttler_->call([weak, tag = group.tag()] {
    if (auto self = weak.lock()) fireAndForget(self->testOnConnect(tag));
  });
}

QCoro::Task<> ActiveProxyNotifier::testOnConnect(QString group) {
  auto self = shared_from_this();
  logger().debug(QStringLiteral("testing group on connect: [%1]").arg(group));
  const auto repository = ref().read(proxyRepositoryProvider);
  const Result<ProxyFailure, Unit> result = co_await repository->urlTest(group).run();
  if (result.isRight()) co_return;
  logger().warning(QStringLiteral("error testing group"), AnyError::of(result.left()));
  if (mounted()) ref().notifier(activeProxyTestNotifierProvider).end();
}

QCoro::Task<> ActiveProxyNotifier::urlTest(QString tag) {
  if (!throttler_) co_return;  // never built: nothing to test
  std::weak_ptr<ActiveProxyNotifier> weak = weak_from_this();
  throttler_->call([weak, tag] {
    if (auto self = weak.lock()) fireAndForget(self->runUrlTest(tag));
  });
}

QCoro::Task<> ActiveProxyNotifier::runUrlTest(QString tag) {
  auto self = shared_from_this();
  logger().debug(QStringLiteral("testing group: [%1]").arg(tag));
  const QString group = urlTestGroupFor(tag);
  if (group != tag) logger().warning(QStringLiteral("only proxy group can do url test"));
  if (!mounted() || state().kind() != State::Kind::Data) co_return;
  const auto repository = ref().read(proxyRepositoryProvider);
  const auto haptics = ref().read(hapticServiceProvider);
  if (state().valueOrNull()->urlTestDelay() <= 0)
    ref().notifier(activeProxyTestNotifierProvider).begin();
  co_await haptics->lightImpact();
  const Result<ProxyFailure, Unit> result = co_await repository->urlTest(group).run();
  if (result.isLeft()) {
    logger().warning(QStringLiteral("error testing group"), AnyError::of(result.left()));
    if (mounted()) ref().notifier(activeProxyTestNotifierProvider).end();
    throw result.left();
  }
}

}  // namespace velmorin
