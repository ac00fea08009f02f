#include "features/connection/notifier/connection_notifier.h"

#include "core/haptic/haptic_service_provider.h"
#include "core/localization/locale_preferences.h"
#include "core/localization/translations.h"
#include "core/preferences/prefs_test_support.h"
#include "core/state/clock_provider.h"
#include "core/storage/secure_storage_provider.h"
#include "fake_connection_repository.h"
#include "features/config_option/data/config_option_repository.h"
#include "features/config_option/data/config_options.h"
#include "features/connection/data/connection_repository_provider.h"
#include "features/server/notifier/server_list.h"
#include "support/fake_clock.h"
#include "support/temp_secure_storage.h"

#include <gtest/gtest.h>

namespace velmorin {
namespace {

using namespace std::chrono_literals;
using prefs_test::run;
using Kind = ConnectionStatus::Kind;
using State = AsyncValue<ConnectionStatus>;

const ServerEntity kParis(QStringLiteral("7"), QStringLiteral("France"), QStringLiteral("Paris"),
                          QStringLiteral("trojan://pw@192.0.2.1:443"));
const ServerEntity kOslo(QStringLiteral("8"), QStringLiteral("Norway"), QStringLiteral("Oslo"),
                         QStringLiteral("trojan://pw@192.0.2.2:443"));

// One run of the holder over a fake repository, a server list the test drives and a fake clock.
class ConnStateNotifier : public prefs_test::PrefsFixture {
 protected:
  void start(std::optional<ConnectionStatus> initial = ConnectionStatus::disconnected(),
             std::vector<Override> extra = {}) {
    repo = std::make_shared<test::FakeConnectionRepository>(initial);
    const QString folder = dir.path();
    auto servers = this->servers;
    std::vector<Override> overrides{
        sharedPreferencesProvider.overrideWith(
            [folder](Ref) { return loadSharedPreferences(folder); }),
        secureStorageProvider.overrideWithValue(test::secureStorageIn(dir)),
        connectionRepositoryProvider.overrideWithValue(repo),
        serverListProvider.overrideWith([servers](Ref) { return servers->stream(); }),
        translationsProvider.overrideWithValue(Translations::build()),
        hapticServiceProvider.overrideWithValue(std::make_shared<HapticService>(haptics, haptics)),
        clockProvider.overrideWithValue(&clock)};
    for (Override& o : extra) overrides.push_back(std::move(o));
    container = std::make_unique<ProviderContainer>(std::move(overrides));
    run(container->future(sharedPreferencesProvider));
    subscription = container->listen(connectionNotifierProvider, [](const State&) {});
  }
  void TearDown() override {
    subscription.cancel();
    container.reset();
    PrefsFixture::TearDown();
  }
  ConnectionNotifier& notifier() { return container->notifier(connectionNotifierProvider); }
  State state() { return container->read(connectionNotifierProvider); }
  bool serviceRunning() { return run(container->future(serviceRunningProvider)); }
  const ConnectionFailure* failure() {
    const State s = state();
    return s.errorOrNull() ? s.errorOrNull()->as<ConnectionFailure>() : nullptr;
  }
  void toggle() { test::await(notifier().toggleConnection()); }
  void emit(ConnectionStatus status) {
    repo->status.add(std::move(status));
    QCoreApplication::processEvents();
  }

  std::shared_ptr<StreamController<QList<ServerEntity>>> servers =
      std::make_shared<StreamController<QList<ServerEntity>>>(
          StreamController<QList<ServerEntity>>::behavior({kParis, kOslo}));
  test::RecordingHaptics haptics;
  FakeClock clock;
  std::shared_ptr<test::FakeConnectionRepository> repo;
  std::unique_ptr<ProviderContainer> container;
  ProviderSubscription subscription;
};

TEST_F(ConnStateNotifier, ToggleWhileLoadingConnectsWithTheSelectedServer) {
  start(std::nullopt);  // the engine has not reported yet
  ASSERT_TRUE(state().isLoading());
  toggle();
  ASSERT_EQ(repo->count("connect "), 1);
  EXPECT_TRUE(repo->calls[0].contains(QStringLiteral("192.0.2.")));
  EXPECT_EQ(haptics.impacts, std::vector{HapticStrength::light});
  EXPECT_TRUE(messages("ConnectionNotifier", LogSeverity::Info)
                  .contains(QStringLiteral("ПОПЫТКА ПОДКЛЮЧЕНИЯ С СЕРВЕРОМ: Automatic selection")));
  emit(ConnectionStatus::connecting());  // the engine reports, so nothing waits past the test
}

// The error state keeps the status: a failed connect still reads disconnected and the next
// toggle connects; a failed disconnect still reads connected and the next toggle (or
// disconnect()) disconnects, while the service no longer counts as running.
TEST_F(ConnStateNotifier, FailedProceduresKeepTheLastStatus) {
  start();
  repo->connectFailure = ConnectionFailure::missingPrivilege();
  toggle();
  ASSERT_TRUE(failure());
  EXPECT_EQ(failure()->kind(), ConnectionFailure::Kind::missingPrivilege);
  EXPECT_EQ(state().valueOrNull()->kind(), Kind::disconnected);
  toggle();
  EXPECT_EQ(repo->count("connect "), 2);
  EXPECT_TRUE(messages("ConnectionNotifier", LogSeverity::Warning).contains("error connecting"));

  emit(ConnectionStatus::connected());
  EXPECT_TRUE(serviceRunning());
  repo->disconnectFailure = ConnectionFailure::unexpected(QStringLiteral("engine panic: stop"));
  toggle();
  ASSERT_TRUE(failure());
  EXPECT_EQ(state().valueOrNull()->kind(), Kind::connected);
  EXPECT_FALSE(serviceRunning());
  toggle();
  test::await(notifier().disconnect());
  EXPECT_EQ(repo->count("disconnect"), 3);
  EXPECT_EQ(haptics.count(HapticStrength::medium), 2);

  emit(ConnectionStatus::disconnected());  // the engine's next status replaces the error
  EXPECT_EQ(state(), State::data(ConnectionStatus::disconnected()));
}

// A tap before the server list has loaded, or after its load failed, must not vanish: the
// holder shows an unexpected failure and keeps the status.
TEST_F(ConnStateNotifier, TapWithoutAServerListEndsInAVisibleFailure) {
  for (const bool loadFails : {false, true}) {
    SCOPED_TRACE(loadFails ? "load failed" : "still loading");
    servers = std::make_shared<StreamController<QList<ServerEntity>>>();
    if (loadFails) servers->addError(AnyError::of(std::runtime_error("backend down")));
    start();
    toggle();
    EXPECT_EQ(repo->count("connect "), 0);
    ASSERT_TRUE(failure());
    EXPECT_EQ(failure()->kind(), ConnectionFailure::Kind::unexpected);
    EXPECT_EQ(state().valueOrNull()->kind(), Kind::disconnected);
    subscription.cancel();
    container.reset();
  }
}

// A connect hands the repository the stored engine options with the configuration.
TEST_F(ConnStateNotifier, ConnectHandsOverTheStoredOptions) {
  start();
  run(container->notifier(ConfigOptions::mixedPort).update(2090));
  toggle();
  ASSERT_TRUE(repo->connectedOptions);
  EXPECT_EQ(repo->connectedOptions->mixedPort, 2090);
  EXPECT_EQ(*repo->connectedOptions, run(container->future(ConfigOptions::singboxConfigOptions)));
}

// Options that cannot be read end the attempt before the repository runs.
TEST_F(ConnStateNotifier, UnreadableOptionsFailTheConnectBeforeTheRepository) {
  auto broken = std::make_shared<ConfigOptionRepository>(
      []() -> QCoro::Task<SingboxConfigOption> { throw std::runtime_error("store not loaded"); });
  start(ConnectionStatus::disconnected(),
        {configOptionRepositoryProvider.overrideWithValue(broken)});
  toggle();
  EXPECT_EQ(repo->count("connect"), 0);
  ASSERT_TRUE(failure());
  EXPECT_EQ(*failure(), ConnectionFailure::invalidConfigOption());
  EXPECT_EQ(*state().valueOrNull(), ConnectionStatus::disconnected());
}

// An empty list (backend down, offline mode) ends the attempt with a failure the connect button
// shows, after a disconnect when connected.
TEST_F(ConnStateNotifier, EmptyServerListAbortsWithAFailureAndDisconnectsWhenConnected) {
  for (const ConnectionStatus& from :
       {ConnectionStatus::connected(), ConnectionStatus::disconnected()}) {
    SCOPED_TRACE(from.toString().toStdString());
    subscription.cancel();
    container.reset();
    servers = std::make_shared<StreamController<QList<ServerEntity>>>(
        StreamController<QList<ServerEntity>>::behavior({}));
    start(from);
    if (from == ConnectionStatus::connected()) {
      test::await(notifier().applyChangesAndReconnect());
      // The reconnect's stop, then the plain stop when no server is left to connect to.
      EXPECT_EQ(repo->calls, QStringList({"disconnect to reconnect", "disconnect"}));
    } else {
      toggle();
      EXPECT_EQ(repo->count("connect"), 0);
    }
    EXPECT_TRUE(messages("ConnectionNotifier", LogSeverity::Warning)
                    .contains("Server list is empty. Aborting connection."));
    ASSERT_TRUE(failure());
    EXPECT_EQ(failure()->kind(), ConnectionFailure::Kind::serversUnavailable);
    EXPECT_TRUE(failure()->message().value_or(QString()).startsWith(
        QStringLiteral("Servers are unavailable.")));
    EXPECT_EQ(failure()->present(*buildTranslations(AppLocale::en)).type, "Connection Error");
  }
}

// Links that yield no outbound (kinds this app does not read) end the attempt with a failure the
// user reads, before any engine start; the log names each server left out, never its link.
TEST_F(ConnStateNotifier, UnreadableLinksAbortWithAFailureInsteadOfConnecting) {
  servers = std::make_shared<StreamController<QList<ServerEntity>>>(
      StreamController<QList<ServerEntity>>::behavior(
          {ServerEntity(QStringLiteral("7"), QStringLiteral("France"), QStringLiteral("Paris"),
                        QStringLiteral("socks://user:secret@192.0.2.1:1080")),
           ServerEntity(QStringLiteral("8"), QStringLiteral("Norway"), QStringLiteral("Oslo"),
                        QStringLiteral("hysteria2://secret@192.0.2.2:4000-5000"))}));
  start();
  toggle();
  EXPECT_EQ(repo->count("connect"), 0);
  ASSERT_TRUE(failure());
  EXPECT_EQ(failure()->kind(), ConnectionFailure::Kind::invalidConfig);
  EXPECT_EQ(
      failure()->message().value_or(QString()),
      QStringLiteral("None of the servers' share links can be read by this version of the app"));
  const QStringList warnings = messages("DynamicConfigService", LogSeverity::Warning);
  EXPECT_TRUE(warnings.join('\n').contains(QStringLiteral("(socks://) cannot be read")))
      << warnings.join('\n').toStdString();
  EXPECT_FALSE(warnings.join('\n').contains(QStringLiteral("secret")));
}

TEST_F(ConnStateNotifier, ServerChangeWhileConnectedReconnectsAfterHalfASecond) {
  start();
  container->notifier(selectedServerNotifierProvider).select(kParis);  // disconnected: nothing
  QCoreApplication::processEvents();
  EXPECT_TRUE(repo->calls.isEmpty());

  emit(ConnectionStatus::connected());
  container->notifier(selectedServerNotifierProvider).select(kOslo);
  QCoreApplication::processEvents();
  // A reconnect: the desktop's proxy setting stays on the engine between the two runs.
  EXPECT_EQ(repo->calls, QStringList{"disconnect to reconnect"});
  clock.advance(499ms);
  EXPECT_EQ(repo->count("connect "), 0);
  clock.advance(1ms);
  ASSERT_EQ(repo->count("connect "), 1);
  EXPECT_TRUE(repo->calls[1].contains(QStringLiteral("192.0.2.2")));
  EXPECT_FALSE(repo->calls[1].contains(QStringLiteral("192.0.2.1")));
}

TEST_F(ConnStateNotifier, DisconnectActsOnlyWhenConnected) {
  start();
  for (const auto& status : {ConnectionStatus::connecting(), ConnectionStatus::disconnecting(),
                             ConnectionStatus::disconnected()}) {
    emit(status);
    test::await(notifier().disconnect());
    test::await(notifier().applyChangesAndReconnect());
  }
  EXPECT_TRUE(repo->calls.isEmpty());
  emit(ConnectionStatus::connected());
  test::await(notifier().disconnect());
  EXPECT_EQ(repo->calls, QStringList{"disconnect"});
}

TEST_F(ConnStateNotifier, EnteringConnectedGivesOneHeavyImpact) {
  start(ConnectionStatus::connected());  // the first status after start-up: none
  EXPECT_EQ(haptics.count(HapticStrength::heavy), 0);
  emit(ConnectionStatus::disconnecting());
  emit(ConnectionStatus::disconnected());
  emit(ConnectionStatus::connecting());
  emit(ConnectionStatus::connected());
  EXPECT_EQ(haptics.count(HapticStrength::heavy), 1);
}

TEST_F(ConnStateNotifier, StreamErrorKeepsTheStatusUntilTheNextOne) {
  start(ConnectionStatus::connected());
  repo->status.addError(AnyError::of(std::runtime_error("port closed")));
  QCoreApplication::processEvents();
  EXPECT_TRUE(state().hasError());
  EXPECT_EQ(state().valueOrNull()->kind(), Kind::connected);
  EXPECT_FALSE(serviceRunning());
  emit(ConnectionStatus::connected());
  EXPECT_TRUE(serviceRunning());
}

}  // namespace
}  // namespace velmorin
