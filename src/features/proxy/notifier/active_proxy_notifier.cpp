#include "features/proxy/notifier/active_proxy_notifier.h"

#include "core/async/fire_and_forget.h"
#include "core/haptic/haptic_service_provider.h"
#include "core/state/clock_provider.h"
#include "features/connection/notifier/connection_notifier.h"
#include "features/proxy/data/proxy_repository.h"

#include <stdexcept>

namespace velmorin {

using namespace std::chrono_literals;

QCoro::Task<Stream<ProxyItemEntity>> ActiveProxyNotifier::build() {
  ref().disposeDelay(20s);
  if (!throttler_) throttler_.emplace(*ref().read(clockProvider));
  const bool running = co_await ref().watchFuture(serviceRunningProvider);
  if (!running) throw ProxyFailure::serviceNotRunning();
  const auto repository = ref().watch(proxyRepositoryProvider);
  co_return repository->watchActiveProxies().transform<ProxyItemEntity>(
      [](StreamController<ProxyItemEntity>& out, const ProxyGroupsResult& result) {
        if (result.isLeft()) {
          out.addError(AnyError::of(result.left()));
        } else if (result.right().isEmpty() || result.right().first().items().isEmpty()) {
          out.addError(AnyError::of(ProxyFailure::unexpected(
              AnyError::of(std::runtime_error("the engine reports no active outbound")))));
        } else {
          out.add(result.right().first().items().first());
        }
      },
      [](StreamController<ProxyItemEntity>& out, const AnyError& error,
         const StackTrace& stackTrace) { out.addError(error, stackTrace); });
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
  co_await haptics->lightImpact();
  const Result<ProxyFailure, Unit> result = co_await repository->urlTest(group).run();
  if (result.isLeft()) {
    logger().warning(QStringLiteral("error testing group"), AnyError::of(result.left()));
    throw result.left();
  }
}

}  // namespace velmorin
