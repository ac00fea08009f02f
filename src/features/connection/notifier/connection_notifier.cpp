#include "features/connection/notifier/connection_notifier.h"

#include "core/async/completer.h"
#include "core/async/fire_and_forget.h"
#include "core/haptic/haptic_service_provider.h"
#include "core/localization/locale_preferences.h"
#include "core/localization/translations.h"
#include "core/preferences/preferences.h"
#include "core/state/clock_provider.h"
#include "features/config/data/dynamic_config_service_provider.h"
#include "features/config_option/data/config_option_repository.h"
#include "features/connection/data/connection_repository_provider.h"
#include "features/server/model/server_display_name.h"

#include <functional>
#include "features/server/notifier/server_list.h"

namespace velmorin {

using namespace std::chrono_literals;

/// What one build keeps: the status subscription and where the first status is awaited.
struct ConnectionNotifier::Live {
  StreamSubscription statusSubscription;
  std::optional<ConnectionStatus> latest;
  std::optional<StreamError> firstError;
  Completer<> firstEvent;
  bool built = false;
  Clock* clock = nullptr;
};

namespace connection_detail {
bool holdsConnected(const AsyncValue<ConnectionStatus>& state) {
  return state.kind() == AsyncValue<ConnectionStatus>::Kind::Data &&
         state.valueOrNull()->kind() == ConnectionStatus::Kind::connected;
}
}  // namespace connection_detail

namespace {
// The connect failure's detail when no server's share link could be read.
const QString kNoReadableLink =
    QStringLiteral("None of the servers' share links can be read by this version of the app");

bool isConnectedStatus(const ConnectionStatus* status) {
  return status && status->kind() == ConnectionStatus::Kind::connected;
}

// What the server catalogue holds its reloads back for.
VpnActivity activityOf(const ConnectionStatus& status) {
  switch (status.kind()) {
    case ConnectionStatus::Kind::connected:
      return {VpnActivity::Kind::up, status.format()};
    case ConnectionStatus::Kind::connecting:
    case ConnectionStatus::Kind::disconnecting:
      return {VpnActivity::Kind::switching, status.format()};
    case ConnectionStatus::Kind::disconnected:
      break;
  }
  return {};
}
}  // namespace

QCoro::Task<ConnectionStatus> ConnectionNotifier::build() {
  auto self = shared_from_this();
  auto live = std::make_shared<Live>();
  live_ = live;
  live->clock = ref().read(clockProvider);

  std::weak_ptr<ConnectionNotifier> weak = self;
  ref().listen(selectedServerNotifierProvider, [weak](const ServerEntity&) {
    if (auto notifier = weak.lock()) fireAndForget(notifier->onConfigSourceChanged());
  });

  // Held as std::function: a lambda's own type in the coroutine frame has no linkage.
  std::function<void(const ConnectionStatus&)> onStatus = [weak,
                                                           live](const ConnectionStatus& status) {
    auto notifier = weak.lock();
    if (!notifier) return;
    notifier->logger().info(QStringLiteral("connection status: ") + status.format());
    notifier->ref().container().notifier(vpnActivityProvider).set(activityOf(status));
    live->latest = status;
    if (!live->built) {
      live->firstEvent.complete();
      return;
    }
    notifier->publish(AsyncValue<ConnectionStatus>::data(status));
  };
  std::function<void(const AnyError&, const StackTrace&)> onError =
      [weak, live](const AnyError& error, const StackTrace& stackTrace) {
        auto notifier = weak.lock();
        if (!notifier) return;
        if (!live->built) {
          live->firstError = StreamError{error, stackTrace};
          live->firstEvent.complete();
          return;
        }
        notifier->publish(AsyncValue<ConnectionStatus>::error(error, stackTrace)
                              .copyWithPrevious(notifier->state()));
      };
  live->statusSubscription =
      ref().read(connectionRepositoryProvider)->watchConnectionStatus().listen(onStatus, onError);
  ref().onDispose([live] {
    live->statusSubscription.cancel();
    live->built = true;  // a late event of a dropped build publishes nothing: the weak self is gone
  });

  co_await live->firstEvent.future();
  live->built = true;
  if (live->firstError && !live->latest) live->firstError->error.rethrow();
  co_return *live->latest;
}

std::optional<ConnectionStatus> ConnectionNotifier::currentStatus() const {
  const ConnectionStatus* status = state().valueOrNull();
  return status ? std::optional<ConnectionStatus>(*status) : std::nullopt;
}

bool ConnectionNotifier::isConnected() const {
  const auto status = currentStatus();
  return isConnectedStatus(status ? &*status : nullptr);
}

void ConnectionNotifier::publish(AsyncValue<ConnectionStatus> next) {
  if (!mounted()) return;
  const ConnectionStatus* before = state().valueOrNull();
  const bool enters = before && !isConnectedStatus(before) && isConnectedStatus(next.valueOrNull());
  setState(std::move(next));
  if (enters) fireAndForget(ref().read(hapticServiceProvider)->heavyImpact());
}

void ConnectionNotifier::setFailure(const ConnectionFailure& failure) {
  publish(AsyncValue<ConnectionStatus>::error(AnyError::of(failure), StackTrace::current())
              .copyWithPrevious(state()));
}

QCoro::Task<> ConnectionNotifier::toggleConnection() {
  auto self = shared_from_this();
  auto haptics = ref().read(hapticServiceProvider);
  if (!isConnected()) {
    co_await haptics->lightImpact();
    co_await connectAttempt();
  } else {
    co_await haptics->mediumImpact();
    co_await disconnectAttempt();
  }
}

QCoro::Task<> ConnectionNotifier::disconnect() {
  auto self = shared_from_this();
  if (!isConnected()) co_return;
  logger().info(QStringLiteral("Force disconnecting by external request (e.g., quitting app)"));
  co_await disconnectAttempt();
}

QCoro::Task<> ConnectionNotifier::applyChangesAndReconnect() {
  auto self = shared_from_this();
  if (!isConnected()) co_return;
  logger().info(QStringLiteral("Applying config option changes and reconnecting..."));
  co_await disconnectAttempt(/*reconnecting=*/true);
  co_await connectAttempt();
}

QCoro::Task<> ConnectionNotifier::onConfigSourceChanged() {
  auto self = shared_from_this();
  if (!isConnected()) co_return;
  logger().info(QStringLiteral("Configuration source changed, reconnecting with new config..."));
  auto live = live_;
  co_await disconnectAttempt(/*reconnecting=*/true);
  co_await live->clock->sleep(500ms);
  if (!mounted()) co_return;
  co_await connectAttempt();
}

QCoro::Task<> ConnectionNotifier::connectAttempt() {
  auto self = shared_from_this();
  if (!mounted()) co_return;
  ProviderContainer& container = ref().container();
  // Everything before the repository runs. A failure here (no server list yet, a list that
  // failed to load, a configuration that cannot be built) ends in the error state, so that the
  // connect button shows it instead of nothing happening.
  QString config;
  bool emptyList = false;
  try {
    const QList<ServerEntity> servers = container.read(serverListProvider).requireValue();
    const ServerEntity selected = container.read(selectedServerNotifierProvider);
    const QString automatic = container.read(translationsProvider)->server().automatic();
    // This log line is Russian on purpose, the same in every interface language.
    logger().info(QStringLiteral("ПОПЫТКА ПОДКЛЮЧЕНИЯ С СЕРВЕРОМ: ") +
                  serverDisplayName(selected, automatic));
    if (servers.isEmpty()) {
      emptyList = true;
    } else {
      config = container.read(dynamicConfigServiceProvider)
                   ->generateConfig(servers, selected, automatic);
    }
  } catch (...) {
    const AnyError error = AnyError::current();
    const auto failure = ConnectionFailure::unexpected(error, StackTrace::current());
    logger().warning(QStringLiteral("error connecting"), AnyError::of(failure));
    setFailure(failure);
    co_return;
  }
  if (emptyList) {
    logger().warning(QStringLiteral("Server list is empty. Aborting connection."));
    if (isConnected()) co_await disconnectAttempt();
    if (!mounted()) co_return;
    // The button's error dialog tells the user why nothing happened (backend down, offline).
    setFailure(ConnectionFailure::serversUnavailable(
        container.read(translationsProvider)->bootstrap().errors().serversUnavailable()));
    co_return;
  }
  if (DynamicConfigService::isBlockOnly(config)) {
    // No server's link could be read (the builder named each in the log): an engine started on
    // this would only refuse every connection while the button says "Connected".
    logger().warning(QStringLiteral("No server's share link could be read. Aborting connection."));
    if (isConnected()) co_await disconnectAttempt();
    if (!mounted()) co_return;
    setFailure(ConnectionFailure::invalidConfig(kNoReadableLink));
    co_return;
  }

  // The engine options go with the configuration: the repository reads no options of its own.
  const auto options =
      co_await container.read(configOptionRepositoryProvider)->getFullSingboxConfigOption().run();
  if (!mounted()) co_return;
  if (options.isLeft()) {
    logger().warning(QStringLiteral("error connecting"), AnyError::of(options.left()));
    setFailure(ConnectionFailure::invalidConfigOption());
    co_return;
  }
  auto repository = container.read(connectionRepositoryProvider);
  const bool disableMemoryLimit = container.read(Preferences::disableMemoryLimit);
  const auto result =
      co_await repository->connect(config, options.right(), disableMemoryLimit).run();
  if (result.isLeft()) {
    logger().warning(QStringLiteral("error connecting"), AnyError::of(result.left()));
    setFailure(result.left());
  }
}

QCoro::Task<> ConnectionNotifier::disconnectAttempt(bool reconnecting) {
  auto self = shared_from_this();
  if (!mounted()) co_return;
  auto repository = ref().read(connectionRepositoryProvider);
  ResultTask<ConnectionFailure, Unit> stop =
      reconnecting ? repository->disconnectToReconnect() : repository->disconnect();
  const auto result = co_await stop.run();
  if (result.isLeft()) {
    logger().warning(QStringLiteral("error disconnecting"), AnyError::of(result.left()));
    setFailure(result.left());
  }
}

}  // namespace velmorin
