#include "features/config_option/data/config_options.h"
#include "features/config_option/data/config_option_repository.h"

#include "build_settings.h"
#include "core/localization/translations.h"
#include "core/preferences/per_app_proxy_list.h"
#include "core/preferences/preferences.h"
#include "core/preferences/shared_preferences.h"
#include "core/storage/secure_storage.h"
#include "core/storage/secure_storage_provider.h"
#include "features/vpn_exceptions/data/vpn_exceptions.h"

#include "core/preferences/prefs_test_support.h"
#include "support/wait.h"

#include <nlohmann/json.hpp>

#include <QSignalSpy>
#include <QTest>

namespace velmorin {
namespace {

using namespace prefs_test;
using namespace std::chrono_literals;

// One run of the client: a container over the test's preference folder and a secure store.
class OptionsStored : public PrefsFixture {
 protected:
  std::shared_ptr<SecureStorage> secureAt(const QString& folder) const {
    return std::make_shared<SecureStorage>(
        dir.filePath(folder + QStringLiteral("/secure.bin")),
        DataProtector(dir.filePath(QStringLiteral("keys/k.key")), settings::kDpapiEntropy));
  }
  /// A secure store whose folder cannot be made: every write fails.
  std::shared_ptr<SecureStorage> blockedSecure() const {
    QFile file(dir.filePath(QStringLiteral("blocked-secure")));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    return secureAt(QStringLiteral("blocked-secure"));
  }
  /// A new run with the store loaded.
  std::unique_ptr<ProviderContainer> open(std::shared_ptr<SecureStorage> secureStore = nullptr) {
    const QString folder = dir.path();
    auto c = std::make_unique<ProviderContainer>(std::vector<Override>{
        sharedPreferencesProvider.overrideWith(
            [folder](Ref) { return loadSharedPreferences(folder); }),
        secureStorageProvider.overrideWithValue(secureStore ? secureStore : secure)});
    run(c->future(sharedPreferencesProvider));
    return c;
  }
  static SingboxConfigOption record(ProviderContainer& c) {
    return run(c.future(ConfigOptions::singboxConfigOptions));
  }
  void storeValue(const QString& key, PreferenceValue value) {
    ASSERT_TRUE(run(load()->set(key, std::move(value))));
  }
  void removeValue(const QString& key) { ASSERT_TRUE(run(load()->remove(key))); }
  /// Every log line written so far, errors included.
  QString allLogText() const {
    QString text;
    for (const auto& r : printer->records) {
      text += r.message + (r.error ? r.error.toString() : QString()) + QLatin1Char('\n');
    }
    return text;
  }

  std::shared_ptr<SecureStorage> secure = secureAt(QStringLiteral("secure"));
};

// The options JSON of a first run: every key in order, nulls written, the bypass rules first.
TEST_F(OptionsStored, NothingStoredGivesTheDefaultOptionsJson) {
  const QString golden = QStringLiteral(
      R"({"region":"other","block-ads":true,"execute-config-as-is":false,"log-level":"warn",)"
      R"("resolve-destination":false,"ipv6-mode":"ipv4_only","remote-dns-address":"udp://%1",)"
      R"("remote-dns-domain-strategy":"","direct-dns-address":"%1",)"
      R"("direct-dns-domain-strategy":"","mixed-port":12334,"tproxy-port":12335,)"
      R"("local-dns-port":16450,"tun-implementation":"gvisor","mtu":9000,"strict-route":true,)"
      R"("connection-test-url":"%2","url-test-interval":60000,"enable-clash-api":true,)"
      R"("clash-api-port":16756,"enable-tun":false,"set-system-proxy":true,"bypass-lan":true,)"
      R"("allow-connection-from-lan":false,"enable-fake-dns":false,"enable-dns-routing":true,)"
      R"("independent-dns-cache":true,"rules":[)"
      R"({"rule-set-url":null,"domains":"%3","ip":null,"port":null,"protocol":null,)"
      R"("process-name":null,"process-path":null,"invert":false,"network":"","outbound":"bypass"},)"
      R"({"rule-set-url":null,"domains":null,"ip":"%4","port":null,"protocol":null,)"
      R"("process-name":null,"process-path":null,"invert":false,"network":"","outbound":"bypass"}],)"
      R"("mux":{"enable":false,"padding":false,"max-streams":8,"protocol":"h2mux"},)"
      R"("tls-tricks":{"enable-fragment":false,"fragment-size":"10-30","fragment-sleep":"2-8",)"
      R"("mixed-sni-case":false,"enable-padding":false,"padding-size":"1-1500"},)"
      R"("warp":{"enable":false,"mode":"proxy_over_warp","wireguard-config":"","license-key":"",)"
      R"("account-id":"","access-token":"","clean-ip":"auto","clean-port":0,"noise":"1-3",)"
      R"("noise-size":"10-30","noise-delay":"10-30","noise-mode":"m6"},)"
      R"("warp2":{"enable":false,"mode":"proxy_over_warp","wireguard-config":"","license-key":"",)"
      R"("account-id":"","access-token":"","clean-ip":"auto","clean-port":0,"noise":"1-3",)"
      R"("noise-size":"10-30","noise-delay":"10-30","noise-mode":"m6"}})");
  // The built-in list holds two host names and three IPv4 addresses.
  const QStringList bypass = ConfigOptions::builtInBypassList();
  ASSERT_EQ(bypass.size(), 5);
  const QString domains = "domain:" + bypass[0] + ",domain:" + bypass[1];
  const QString addresses = bypass[2] + "/32," + bypass[3] + "/32," + bypass[4] + "/32";

  auto c = open();
  EXPECT_EQ(record(*c).toJsonText(), golden.arg(settings::kDnsResolverIpv4,
                                                settings::kConnectionTestUrl, domains, addresses));
}

TEST_F(OptionsStored, StoredServiceModeDecidesTunAndSystemProxy) {
  const struct {
    const char* stored;
    bool tun;
    bool systemProxy;
  } cases[] = {{"vpn", true, false},
               {"proxy", false, false},
               {"system-proxy", false, true},
               {"tun", false, true},
               {"bogus", false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    storeValue("service-mode", QString::fromLatin1(c.stored));
    const SingboxConfigOption options = record(*open());
    EXPECT_EQ(options.enableTun, c.tun);
    EXPECT_EQ(options.setSystemProxy, c.systemProxy);
  }
}

TEST_F(OptionsStored, UnreadableOrInvalidStoredValuesReadAsTheDefault) {
  const struct {
    const char* key;
    PreferenceValue stored;
  } cases[] = {{"mixed-port", qint64(0)},
               {"mixed-port", qint64(70000)},
               {"mixed-port", QStringLiteral("1")},
               {"tls-fragment-size", QString()},
               {"tls-fragment-size", QStringLiteral("a-b")},
               {"url-test-interval", QStringLiteral("600")},
               {"log-level", QStringLiteral("WARN")},
               {"mux-max-streams", qint64(0)},
               {"warp-detour-mode", QStringLiteral("proxy_over_warp")}};
  const QString defaults = record(*open()).toJsonText();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    storeValue(c.key, c.stored);
    EXPECT_EQ(record(*open()).toJsonText(), defaults);
    removeValue(c.key);
  }

  storeValue("warp-noise", QString());
  storeValue("url-test-interval", qint64(600));
  auto c = open();
  EXPECT_EQ(c->read(ConfigOptions::warpNoise), OptionalRange{});
  EXPECT_EQ(record(*c).toJson()["warp"]["noise"], "");
  EXPECT_EQ(record(*c).urlTestInterval, 600s);
}

TEST_F(OptionsStored, InvalidUpdatesAreRefused) {
  auto c = open();
  EXPECT_FALSE(run(c->notifier(ConfigOptions::mixedPort).update(0)));
  EXPECT_FALSE(run(c->notifier(ConfigOptions::mixedPort).update(70000)));
  EXPECT_FALSE(run(c->notifier(ConfigOptions::muxMaxStreams).update(0)));
  EXPECT_FALSE(run(c->notifier(ConfigOptions::remoteDnsAddress).update(QStringLiteral("  "))));
  EXPECT_FALSE(run(c->notifier(ConfigOptions::warpPort).update(0)));
  EXPECT_FALSE(run(c->notifier(ConfigOptions::connectionTestUrl).update(QStringLiteral(" "))));
  EXPECT_FALSE(
      run(c->notifier(ConfigOptions::connectionTestUrl).update(QStringLiteral("not a url"))));
  EXPECT_EQ(c->read(ConfigOptions::mixedPort), 12334);
  EXPECT_FALSE(load()->containsKey("mixed-port"));

  int changes = 0;
  auto listening = c->listen(
      ConfigOptions::singboxConfigOptions,
      [&](const AsyncValue<SingboxConfigOption>& v) { changes += v.hasValue() && !v.isLoading(); });
  EXPECT_TRUE(run(c->notifier(ConfigOptions::mixedPort).update(2080)));
  EXPECT_EQ(record(*c).mixedPort, 2080);
  EXPECT_EQ(changes, 1);
}

TEST_F(OptionsStored, ConnectionTestUrlIsStoredAndSentTrimmed) {
  auto c = open();
  const QString url = QStringLiteral("http://127.0.0.1:9/generate_204");
  EXPECT_TRUE(run(c->notifier(ConfigOptions::connectionTestUrl).update("  " + url + "\t")));
  EXPECT_EQ(load()->getString("connection-test-url"), url);
  EXPECT_EQ(record(*c).connectionTestUrl, url);
}

TEST_F(OptionsStored, DirectDnsDefaultFollowsTheRegionWhenMadeAndWhenReset) {
  storeValue("region", QStringLiteral("cn"));
  auto c = open();
  auto& region = c->notifier(ConfigOptions::region);
  auto& directDns = c->notifier(ConfigOptions::directDnsAddress);
  EXPECT_EQ(c->read(ConfigOptions::directDnsAddress), settings::kDnsResolverCnIpv4);
  EXPECT_EQ(record(*c).region, "cn");

  EXPECT_TRUE(run(region.update(Region::other)));
  EXPECT_EQ(load()->getString("region"), "other");
  EXPECT_EQ(c->read(ConfigOptions::directDnsAddress), settings::kDnsResolverCnIpv4);  // until reset
  run(directDns.reset());
  EXPECT_EQ(record(*c).directDnsAddress, settings::kDnsResolverIpv4);

  EXPECT_TRUE(run(region.update(Region::ru)));
  EXPECT_TRUE(run(directDns.update(QStringLiteral("10.0.0.53"))));
  run(directDns.reset());
  EXPECT_EQ(c->read(ConfigOptions::directDnsAddress), settings::kDnsResolverRuIpv4);
  EXPECT_FALSE(load()->containsKey("direct-dns-address"));
}

TEST_F(OptionsStored, WarpTokenLeftInThePreferencesMovesToTheSecureStore) {
  storeValue("warp-access-token", QStringLiteral("token-secret"));
  storeValue("warp2s-license-key", QStringLiteral("licence-secret"));
  {
    auto c = open();
    const SingboxConfigOption options = record(*c);
    EXPECT_EQ(options.warp.accessToken, "token-secret");
    EXPECT_EQ(options.warp2.licenseKey, "licence-secret");
    EXPECT_EQ(options.warp2.accessToken, "");
    EXPECT_EQ(secure->read("warp-access-token"), "token-secret");
    EXPECT_EQ(secure->read("warp2s-license-key"), "licence-secret");
    EXPECT_TRUE(test::waitUntil([&] { return !load()->containsKey("warp-access-token"); }));
    EXPECT_TRUE(test::waitUntil([&] { return !load()->containsKey("warp2s-license-key"); }));
  }
  // The next run finds it in the secure store alone.
  EXPECT_EQ(record(*open()).warp.accessToken, "token-secret");

  const QString logged = allLogText();
  EXPECT_TRUE(logged.contains("moving preference [warp-access-token] to the secure store"));
  EXPECT_FALSE(logged.contains("token-secret"));
  EXPECT_FALSE(logged.contains("licence-secret"));
}

TEST_F(OptionsStored, FailedSecureWriteKeepsThePreferenceCopyUntilALaterMove) {
  storeValue("warp-access-token", QStringLiteral("token-secret"));
  {
    auto c = open(blockedSecure());
    // This run still uses the value; the copy stays for the next attempt.
    EXPECT_EQ(record(*c).warp.accessToken, "token-secret");
    auto& licence = c->notifier(ConfigOptions::warpLicenseKey);
    EXPECT_FALSE(run(licence.update(QStringLiteral("licence-secret"))));
    EXPECT_EQ(c->read(ConfigOptions::warpLicenseKey), "");
  }
  test::drainEvents();
  EXPECT_EQ(load()->getString("warp-access-token"), "token-secret");
  EXPECT_NE(find("SecureOptionNotifier", LogSeverity::Warning,
                 "error updating secure preference[warp-access-token]: "),
            nullptr);

  auto c = open();
  EXPECT_EQ(c->read(ConfigOptions::warpAccessToken), "token-secret");
  EXPECT_EQ(secure->read("warp-access-token"), "token-secret");
  EXPECT_TRUE(test::waitUntil([&] { return !load()->containsKey("warp-access-token"); }));
  EXPECT_FALSE(allLogText().contains("token-secret"));
  EXPECT_FALSE(allLogText().contains("licence-secret"));
}

TEST_F(OptionsStored, WarpAccountValuesAreWrittenToTheSecureStoreOnlyAndReset) {
  auto c = open();
  auto& token = c->notifier(ConfigOptions::warpAccessToken);
  EXPECT_TRUE(run(token.update(QStringLiteral("token-secret"))));
  run(c->notifier(ConfigOptions::warp2WireguardConfig).updateRaw(QStringLiteral("wg-secret")));
  EXPECT_EQ(record(*c).warp.accessToken, "token-secret");
  EXPECT_EQ(record(*c).warp2.wireguardConfig, "wg-secret");
  EXPECT_EQ(secure->read("warp2-wireguard-config"), "wg-secret");
  EXPECT_FALSE(fileBytes().contains("secret"));

  run(token.reset());
  EXPECT_EQ(c->read(ConfigOptions::warpAccessToken), "");
  EXPECT_EQ(record(*c).warp.accessToken, "");
  EXPECT_EQ(secure->read("warp-access-token"), std::nullopt);
  EXPECT_FALSE(allLogText().contains("secret"));
}

TEST_F(OptionsStored, SharedWarpSettingsReachBothProfiles) {
  auto c = open();
  EXPECT_TRUE(run(c->notifier(ConfigOptions::warpCleanIp).update(QStringLiteral("162.159.192.1"))));
  EXPECT_TRUE(run(c->notifier(ConfigOptions::enableWarp).update(true)));
  const SingboxConfigOption options = record(*c);
  for (const SingboxWarpOption* warp : {&options.warp, &options.warp2}) {
    EXPECT_EQ(warp->cleanIp, "162.159.192.1");
    EXPECT_TRUE(warp->enable);
  }
}

TEST_F(OptionsStored, RulesComeInOrderAndFollowTheirSwitches) {
  auto c = open();
  const std::vector<SingboxRule> bypass = record(*c).rules;
  ASSERT_EQ(bypass.size(), 2u);

  // Include mode with an empty list adds nothing.
  EXPECT_TRUE(run(c->notifier(Preferences::perAppProxyMode).update(PerAppProxyMode::include)));
  EXPECT_EQ(record(*c).rules, bypass);

  EXPECT_TRUE(run(
      c->notifier(perAppProxyListProvider).update({"app.exe", "", "Tool, Pro.exe", "other.exe"})));
  EXPECT_TRUE(run(c->notifier(VpnExceptions::includeItems).update({"1.2.3.4", "vpn.example"})));
  EXPECT_TRUE(run(c->notifier(VpnExceptions::items).update({"direct.example"})));

  std::vector<SingboxRule> expected = bypass;
  expected.push_back(SingboxRule{
      .processName = "app.exe,other.exe", .invert = true, .outbound = RuleOutbound::bypass});
  expected.push_back(SingboxRule{.domains = "domain:vpn.example", .outbound = RuleOutbound::proxy});
  expected.push_back(SingboxRule{.ip = "1.2.3.4/32", .outbound = RuleOutbound::proxy});
  expected.push_back(
      SingboxRule{.domains = "domain:direct.example", .outbound = RuleOutbound::bypass});
  EXPECT_EQ(record(*c).rules, expected);
  EXPECT_NE(find("ConfigOptions", LogSeverity::Warning, "per-app entry [Tool, Pro.exe]"), nullptr);

  // Exceptions switched off: the stored lists stay but send no rules.
  EXPECT_TRUE(run(c->notifier(VpnExceptions::enabled).update(false)));
  expected.resize(3);
  EXPECT_EQ(record(*c).rules, expected);

  // Exclude mode: the listed programs go direct.
  EXPECT_TRUE(run(c->notifier(Preferences::perAppProxyMode).update(PerAppProxyMode::exclude)));
  EXPECT_TRUE(run(c->notifier(perAppProxyListProvider).update({"app.exe"})));
  expected[2] = SingboxRule{.processName = "app.exe", .outbound = RuleOutbound::bypass};
  EXPECT_EQ(record(*c).rules, expected);
}

TEST_F(OptionsStored, RepositoryYieldsTheOptionsOrAnUnexpectedFailure) {
  auto c = open();
  const auto repository = c->read(configOptionRepositoryProvider);
  const auto result = run(repository->getFullSingboxConfigOption().run());
  ASSERT_TRUE(result.isRight());
  EXPECT_EQ(result.right(), record(*c));

  const ConfigOptionRepository broken([]() -> QCoro::Task<SingboxConfigOption> {
    throw std::runtime_error("assembly failed");
    co_return SingboxConfigOption{};
  });
  const auto failed = run(broken.getFullSingboxConfigOption().run());
  ASSERT_TRUE(failed.isLeft());
  EXPECT_TRUE(failed.left().toString().startsWith(
      "ConfigOptionFailure.unexpected(error: assembly failed, stackTrace: "));
  ASSERT_NE(failed.left().unexpected(), nullptr);
  EXPECT_EQ(failed.left().present(Translations()),
            (FailurePair{QStringLiteral("Unexpected Error"), std::nullopt}));
}

}  // namespace
}  // namespace velmorin
