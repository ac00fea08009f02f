#include "features/connection/notifier/config_option_notifier.h"
#include "features/config_option/notifier/config_option_actions.h"

#include "build_settings.h"
#include "core/preferences/prefs_test_support.h"
#include "core/state/clock_provider.h"
#include "core/storage/secure_storage.h"
#include "core/storage/secure_storage_provider.h"
#include "features/config_option/data/config_options.h"
#include "features/connection/data/connection_repository_provider.h"
#include "features/connection/fake_connection_repository.h"
#include "features/connection/notifier/connection_notifier.h"
#include "features/connection/notifier/option_change_reconnect.h"
#include "features/server/notifier/server_list.h"
#include "support/fake_clock.h"
#include "support/wait.h"

#include <nlohmann/json.hpp>

#include <QClipboard>
#include <QGuiApplication>

#include <gtest/gtest.h>

namespace velmorin {
namespace {

using namespace std::chrono_literals;
using prefs_test::run;
using Json = nlohmann::ordered_json;

// Every exported option away from its default.
const char* const kEveryOption = R"({
  "region": "ru", "block-ads": false, "service-mode": "vpn", "log-level": "debug",
  "resolve-destination": true, "ipv6-mode": "prefer_ipv6",
  "remote-dns-address": "udp://1.1.1.1", "remote-dns-domain-strategy": "prefer_ipv4",
  "direct-dns-address": "1.0.0.1", "direct-dns-domain-strategy": "ipv4_only",
  "mixed-port": 2080, "tproxy-port": 2081, "local-dns-port": 2082,
  "tun-implementation": "system", "mtu": 1400, "strict-route": false,
  "connection-test-url": "https://example.com/test", "url-test-interval": 600,
  "clash-api-port": 2083, "bypass-lan": false, "allow-connection-from-lan": true,
  "enable-dns-routing": false,
  "mux": {"enable": true, "padding": true, "max-streams": 4, "protocol": "smux"},
  "tls-tricks": {"enable-fragment": true, "fragment-size": "5-9", "fragment-sleep": "1-2",
                 "mixed-sni-case": true, "enable-padding": true, "padding-size": "100-200"},
  "warp": {"enable": true, "mode": "warpOverProxy", "license-key": "LK-1", "account-id": "A-1",
           "access-token": "T-1", "clean-ip": "192.0.2.9", "clean-port": 2408, "noise": "2-4",
           "noise-size": "20-40", "noise-mode": "m4", "noise-delay": "5-6",
           "wireguard-config": "WG-1"},
  "warp2": {"license-key": "LK-2", "account-id": "A-2", "access-token": "T-2",
            "wireguard-config": "WG-2"}
})";

// A run of the client with the real options, a fake connection and a fake clock.
class ConnStateOptions : public prefs_test::PrefsFixture {
 protected:
  void SetUp() override {
    PrefsFixture::SetUp();
    const QString folder = dir.path();
    auto secure = std::make_shared<SecureStorage>(
        dir.filePath(QStringLiteral("secure/secure.bin")),
        DataProtector(dir.filePath(QStringLiteral("keys/k.key")), settings::kDpapiEntropy));
    container = std::make_unique<ProviderContainer>(std::vector<Override>{
        sharedPreferencesProvider.overrideWith(
            [folder](Ref) { return loadSharedPreferences(folder); }),
        secureStorageProvider.overrideWithValue(secure),
        connectionRepositoryProvider.overrideWithValue(repo),
        clockProvider.overrideWithValue(&clock),
        serverListProvider.overrideWithValue(
            {ServerEntity(QStringLiteral("7"), QStringLiteral("France"), QStringLiteral("Paris"),
                          QStringLiteral("trojan://pw@192.0.2.1:443"))})});
    run(container->future(sharedPreferencesProvider));
    subscription = container->listen(configOptionNotifierProvider, [](const AsyncValue<bool>&) {});
    settle();
  }
  void TearDown() override {
    subscription.cancel();
    container.reset();
    PrefsFixture::TearDown();
  }

  void settle() { test::drainEvents(); }
  ConfigOptionActions& actions() { return *container->read(configOptionActionsProvider); }
  bool pending() {
    settle();
    return container->read(configOptionNotifierProvider).valueOr(false);
  }
  SingboxConfigOption options() {
    return run(container->future(ConfigOptions::singboxConfigOptions));
  }
  /// The engine runs with the current options applied.
  void connectWithCurrentOptions() {
    repo->snapshot = options();
    repo->status.add(ConnectionStatus::connected());
    settle();
    run(container->future(configOptionNotifierProvider));  // rebuilt for the running service
    settle();
  }
  void setMixedPort(qint64 port) {
    run(container->notifier(ConfigOptions::mixedPort).update(port));
    options();  // the assembled options have followed
    settle();
  }
  bool importJson(const QString& text) { return run(actions().importJson(text)); }
  Json exported(bool excludePrivate) {
    EXPECT_TRUE(run(actions().exportJsonToClipboard(excludePrivate)));
    return Json::parse(QGuiApplication::clipboard()->text().toStdString());
  }

  std::shared_ptr<test::FakeConnectionRepository> repo =
      std::make_shared<test::FakeConnectionRepository>();
  FakeClock clock;
  std::unique_ptr<ProviderContainer> container;
  ProviderSubscription subscription;
};

TEST_F(ConnStateOptions, FlagRisesOnlyWhileConnectedWithAppliedOptions) {
  setMixedPort(2081);  // disconnected: never
  EXPECT_FALSE(pending());
  clock.advance(200ms);

  connectWithCurrentOptions();  // rebuilt with the applied options: still false
  EXPECT_FALSE(pending());
  clock.advance(200ms);
  setMixedPort(2082);
  EXPECT_TRUE(pending());
  clock.advance(200ms);
  setMixedPort(2081);  // back to what was applied
  EXPECT_FALSE(pending());

  clock.advance(200ms);
  setMixedPort(2083);
  ASSERT_TRUE(pending());
  repo->status.add(ConnectionStatus::disconnecting());  // the connection changes: rebuilt
  EXPECT_FALSE(pending());
}

// A change inside the 100 ms window is not lost: the options are judged again when the window
// ends, so a change that restores the applied options clears the flag.
TEST_F(ConnStateOptions, ChangeInsideTheWindowIsJudgedWhenItEnds) {
  connectWithCurrentOptions();
  clock.advance(200ms);
  setMixedPort(2082);
  ASSERT_TRUE(pending());
  clock.advance(80ms);
  setMixedPort(12334);  // the applied value, 80 ms later
  EXPECT_TRUE(pending());
  clock.advance(30ms);
  EXPECT_FALSE(pending());
}

// The connection's listener tells the user and reconnects, without a pause between disconnect and
// connect, with no page shown.
TEST_F(ConnStateOptions, ListenerReconnectsWhenOptionsChangeWhileConnected) {
  container->read(optionChangeReconnectProvider);
  connectWithCurrentOptions();
  clock.advance(200ms);
  setMixedPort(2082);
  ASSERT_EQ(repo->calls.size(), 2);
  EXPECT_EQ(repo->calls[0], "disconnect to reconnect");
  EXPECT_TRUE(repo->calls[1].startsWith("connect "));
  // No shell is shown here, so the toast is dropped with its warning.
  EXPECT_TRUE(
      messages("InAppNotificationController", LogSeverity::Warning).contains("context is null"));
}

TEST_F(ConnStateOptions, AnonymousExportLeavesOutRulesAndWarpAccounts) {
  ASSERT_TRUE(importJson(QString::fromUtf8(kEveryOption)));
  const QStringList secrets = {"license-key", "access-token", "account-id", "wireguard-config"};

  const Json anonymous = exported(true);
  EXPECT_FALSE(anonymous.contains("rules"));
  EXPECT_FALSE(anonymous.contains("service-mode"));
  EXPECT_TRUE(anonymous.contains("enable-clash-api"));
  EXPECT_TRUE(anonymous["warp"].contains("clean-ip"));
  for (const QString& key : secrets) {
    EXPECT_FALSE(anonymous["warp"].contains(key.toStdString())) << key.toStdString();
    EXPECT_FALSE(anonymous["warp2"].contains(key.toStdString())) << key.toStdString();
  }

  const Json full = exported(false);
  EXPECT_TRUE(full["rules"].is_array());
  EXPECT_EQ(full["warp"]["license-key"], "LK-1");
  EXPECT_EQ(full["warp2"]["wireguard-config"], "WG-2");
  EXPECT_EQ(QGuiApplication::clipboard()->text(), options().format());
}

TEST_F(ConnStateOptions, ImportTakesEachKeyOnItsOwn) {
  struct Case {
    const char* text;
    bool answer;
    std::function<bool(const SingboxConfigOption&)> holds;
  };
  const std::vector<Case> cases = {
      {R"({"url-test-interval": 600})", true, [](auto& o) { return o.urlTestInterval == 600s; }},
      {R"({"url-test-interval": "600", "mtu": 1400})", true,
       [](auto& o) { return o.urlTestInterval == 600s && o.mtu == 1400; }},
      // Seconds that no count of milliseconds holds: refused, the interval stays.
      {R"({"url-test-interval": 9223372036854775807})", true,
       [](auto& o) { return o.urlTestInterval == 600s; }},
      {R"({"mixed-port": 0})", true, [](auto& o) { return o.mixedPort == 12334; }},
      {R"({"mixed-port": null, "tproxy-port": 2090})", true,
       [](auto& o) { return o.mixedPort == 12334 && o.tproxyPort == 2090; }},
      {R"({"service-mode": "vpn"})", true,
       [](auto& o) { return o.enableTun && !o.setSystemProxy; }},
      {R"({"warp": {"mode": "warp_over_proxy"}})", true,
       [](auto& o) { return o.warp.mode == WarpDetourMode::warpOverProxy; }},
      {R"({"warp": {"mode": "proxyOverWarp"}, "ipv6-mode": "nonsense"})", true,
       [](auto& o) { return o.warp.mode == WarpDetourMode::proxyOverWarp; }},
      {"[1, 2]", true, [](auto& o) { return o.mtu == 1400; }},
      {"abc", false, [](auto& o) { return o.mtu == 1400; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(importJson(QString::fromUtf8(c.text)), c.answer);
    settle();
    EXPECT_TRUE(c.holds(options()));
  }
  EXPECT_FALSE(messages("ConfigOptionActions", LogSeverity::Debug)
                   .filter(QStringLiteral("error updating [url-test-interval]: "))
                   .isEmpty());

  QGuiApplication::clipboard()->clear();
  EXPECT_FALSE(run(actions().importFromClipboard()));
}

// Export, reset and import bring every option back, the WARP mode and the secrets included;
// the options outside the export keep their values through the reset.
TEST_F(ConnStateOptions, FullExportImportsBackWhole) {
  run(container->notifier(ConfigOptions::enableClashApi).update(false));
  ASSERT_TRUE(importJson(QString::fromUtf8(kEveryOption)));
  settle();
  const SingboxConfigOption before = options();
  EXPECT_EQ(before.warp.mode, WarpDetourMode::warpOverProxy);
  EXPECT_EQ(before.warp2.accessToken, "T-2");

  ASSERT_TRUE(run(actions().exportJsonToClipboard(false)));
  run(actions().resetOption());
  settle();
  const SingboxConfigOption cleared = options();
  EXPECT_FALSE(cleared.enableClashApi);
  EXPECT_EQ(cleared.warp.mode, WarpDetourMode::proxyOverWarp);
  EXPECT_TRUE(cleared.setSystemProxy);
  EXPECT_TRUE(cleared.warp.licenseKey.isEmpty());

  // The export has no "service-mode": the mode comes back by hand.
  ASSERT_TRUE(run(actions().importFromClipboard()));
  run(container->notifier(ConfigOptions::serviceMode).update(ServiceMode::tun));
  settle();
  EXPECT_EQ(options(), before);
}

TEST_F(ConnStateOptions, WarpConsentReadsTheStoredSwitch) {
  EXPECT_EQ(container->read(warpOptionNotifierProvider), WarpOptions{false});
  ASSERT_TRUE(run(load()->set(QStringLiteral("warp_consent_given"), PreferenceValue(true))));
  ProviderContainer next({sharedPreferencesProvider.overrideWith(
      [folder = dir.path()](Ref) { return loadSharedPreferences(folder); })});
  run(next.future(sharedPreferencesProvider));
  EXPECT_EQ(next.read(warpOptionNotifierProvider).toString(), "WarpOptions(consentGiven: true)");
}

}  // namespace
}  // namespace velmorin
