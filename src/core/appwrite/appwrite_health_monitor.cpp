#include "core/appwrite/appwrite_health_monitor.h"

#include "core/logger/logger.h"
#include "core/state/async_provider.h"
#include "core/state/provider_container.h"

#include <typeinfo>

namespace velmorin {

struct AppwriteHealthMonitor::State {
  ProviderContainer& container;
  Clock& clock;
  std::optional<TimerHandle> timer;
  bool busy = false;
};

// The monitor's log lines are Russian on purpose, the same in every interface language.

namespace {

QString errorTypeName(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const AppwriteConnectionException&) {
    return QStringLiteral("AppwriteConnectionException");
  } catch (const std::exception& e) {
    return QString::fromUtf8(typeid(e).name());
  } catch (...) {
  }
  return QStringLiteral("unknown");
}

QCoro::Task<> reconnect(std::shared_ptr<AppwriteHealthMonitor::State> d) {
  d->container.invalidate(appwriteClientProvider);
  try {
    (void)co_await d->container.future(appwriteClientProvider);
    Logger::bootstrap().info(QStringLiteral("✅ Переключение на другой сервер БД выполнено"));
  } catch (...) {
    Logger::bootstrap().warning(QStringLiteral("Переключение сервера БД не удалось (") +
                                errorTypeName(std::current_exception()) +
                                QStringLiteral(") — повтор позже"));
  }
}

QCoro::Task<> runCheck(std::shared_ptr<AppwriteHealthMonitor::State> d) {
  ProviderContainer& container = d->container;
  if (container.read(appwriteOfflineModeProvider)) co_return;
  const AsyncValue<AppwriteClient> client = container.read(appwriteClientProvider);
  if (client.isLoading()) co_return;
  if (client.hasError()) {
    co_await reconnect(d);
    co_return;
  }
  const QString endpoint = client.valueOrNull() ? client.valueOrNull()->endpoint() : QString();
  if (endpoint.isEmpty()) co_return;
  auto network = container.read(appwriteConnectNetworkProvider);
  const bool first = co_await network->tcpReachable(endpoint);
  if (first) {
    Logger::bootstrap().debug(QStringLiteral("Контроль связи с БД: сервер доступен"));
    co_return;
  }
  co_await d->clock.sleep(AppwriteHealthMonitor::kSecondProbeAfter);
  const bool second = co_await network->tcpReachable(endpoint);
  if (second) {
    Logger::bootstrap().debug(QStringLiteral("Контроль связи с БД: сервер доступен"));
    co_return;
  }
  Logger::bootstrap().warning(
      QStringLiteral("Текущий сервер БД недоступен — переключаюсь на другой"));
  container.notifier(appwriteFailedEndpointProvider).set(endpoint);
  co_await reconnect(d);
}

QCoro::Task<> check(std::shared_ptr<AppwriteHealthMonitor::State> d) {
  if (d->busy) co_return;
  d->busy = true;
  try {
    co_await runCheck(d);
  } catch (...) {
  }
  d->busy = false;
}

}  // namespace

AppwriteHealthMonitor::AppwriteHealthMonitor(ProviderContainer& container, Clock& clock)
    : d_(std::make_shared<State>(State{container, clock})) {}

void AppwriteHealthMonitor::start() {
  if (d_->timer) return;
  std::weak_ptr<State> weak = d_;
  d_->timer = d_->clock.periodic(kInterval, [weak] {
    if (auto d = weak.lock()) check(d);
  });
  Logger::bootstrap().info(QStringLiteral("Фоновый контроль связи с БД запущен (каждые 20 сек)"));
}

void AppwriteHealthMonitor::dispose() { d_->timer.reset(); }

bool AppwriteHealthMonitor::running() const { return d_->timer.has_value(); }

}  // namespace velmorin
