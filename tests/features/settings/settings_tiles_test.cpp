#include "features/settings/settings_test_support.h"

#include "core/preferences/preferences.h"
#include "core/router/router_provider.h"
#include "features/config_option/data/config_options.h"
#include "features/settings/data/loopback_exemption.h"
#include "features/settings/model/settings_rules.h"
#include "features/settings/presentation/settings_overview_view_model.h"
#include "features/vpn_exceptions/data/vpn_exceptions.h"
#include "support/wait.h"

#include <QCoreApplication>
#include <QTest>

#include <chrono>

namespace velmorin {
namespace {

using namespace settings_test;
using namespace std::chrono_literals;

/// The settings page's view model bound to a throw-away store.
class SettingsTiles : public SettingsFixture {
 protected:
  void bindPage(std::vector<Override> extra = {}) {
    start(std::move(extra));
    vm = std::make_unique<SettingsOverviewViewModel>();
    vm->attach(*container);
  }
  void TearDown() override {
    vm.reset();
    SettingsFixture::TearDown();
  }
  bool stored(const QString& key) { return store->containsKey(key); }

  std::unique_ptr<SettingsOverviewViewModel> vm;
};

TEST_F(SettingsTiles, ANewRegionRemovesTheStoredDirectDnsSoItsDefaultShows) {
  bindPage();
  ASSERT_TRUE(run(container->notifier(ConfigOptions::directDnsAddress).update("udp://192.0.2.53")));
  EXPECT_EQ(vm->directDns()->subtitle(), "udp://192.0.2.53");

  run(vm->region()->chooseTask("cn"));

  EXPECT_EQ(store->getString("region"), "cn");
  EXPECT_FALSE(stored("direct-dns-address"));
  EXPECT_EQ(vm->directDns()->subtitle(), ConfigOptions::directDnsAddressFor(Region::cn));
  EXPECT_EQ(vm->region()->subtitle(), "China (cn)");
}

TEST_F(SettingsTiles, PortInputStoresOnlyAPort) {
  bindPage();
  for (const char* refused : {"0", "65536", "08080", "", "80a"}) {
    run(vm->mixedPort()->submitTask(refused));
    EXPECT_FALSE(stored("mixed-port")) << refused;
  }
  EXPECT_EQ(vm->mixedPort()->subtitle(), "12334");
  run(vm->mixedPort()->submitTask("8080"));
  EXPECT_EQ(store->getInt("mixed-port"), 8080);
  EXPECT_EQ(vm->mixedPort()->subtitle(), "8080");

  // Reset removes the value: the default shows again.
  run(vm->mixedPort()->resetTask());
  EXPECT_FALSE(stored("mixed-port"));
  EXPECT_EQ(vm->mixedPort()->subtitle(), "12334");
}

TEST_F(SettingsTiles, TextValuesGoToTheOptionsOwnCheck) {
  bindPage();
  const QString before = vm->connectionTestUrl()->subtitle();
  run(vm->connectionTestUrl()->submitTask("not a url"));
  run(vm->directDns()->submitTask(""));
  EXPECT_FALSE(stored("connection-test-url"));
  EXPECT_FALSE(stored("direct-dns-address"));
  EXPECT_EQ(vm->connectionTestUrl()->subtitle(), before);
  run(vm->connectionTestUrl()->submitTask("http://192.0.2.1/generate_204"));
  EXPECT_EQ(store->getString("connection-test-url"), "http://192.0.2.1/generate_204");
}

TEST_F(SettingsTiles, UrlTestIntervalSliderStartsAtWholeMinutesAndStoresTruncatedMinutes) {
  EXPECT_EQ(urlTestSliderStart(60000s), 60);  // the default, over an hour
  EXPECT_EQ(urlTestSliderStart(30s), 1);
  EXPECT_EQ(urlTestSliderStart(16min + 59s), 16);
  EXPECT_EQ(urlTestIntervalOfSlider(59.99), 59min);

  bindPage();
  EXPECT_EQ(vm->urlTestInterval()->start(), 60);
  EXPECT_EQ(vm->urlTestInterval()->subtitle(), "17 hours");
  run(vm->urlTestInterval()->slideTask(60.0));
  EXPECT_EQ(store->getInt("url-test-interval"), 3600);
  EXPECT_EQ(vm->urlTestInterval()->subtitle(), "1 hour");
  run(vm->urlTestInterval()->slideTask(7.9));
  EXPECT_EQ(store->getInt("url-test-interval"), 420);
  EXPECT_EQ(vm->sliderLabel(45.5), "45 minutes");
  run(vm->urlTestInterval()->resetTask());
  EXPECT_FALSE(stored("url-test-interval"));
}

TEST_F(SettingsTiles, PerAppTileStoresTheModeAndOpensItsPageOnlyWhereAsked) {
  EXPECT_EQ(perAppSwitchToggled(true), (PerAppTileAction{PerAppProxyMode::exclude, true}));
  EXPECT_EQ(perAppSwitchToggled(false), (PerAppTileAction{PerAppProxyMode::off, false}));
  EXPECT_EQ(perAppTileTapped(PerAppProxyMode::off),
            (PerAppTileAction{PerAppProxyMode::exclude, true}));
  EXPECT_EQ(perAppTileTapped(PerAppProxyMode::include), (PerAppTileAction{std::nullopt, true}));

  bindPage();
  run(store->setBool("intro_completed", true));
  auto keepRouter = container->listen(
      routerProvider, [](const std::shared_ptr<Router>&) {}, false);
  auto router = container->read(routerProvider);
  router->go("/settings");
  QCoreApplication::processEvents();

  run(vm->perAppProxy()->toggleTask(true));
  EXPECT_EQ(store->getString("per_app_proxy_mode"), "exclude");
  EXPECT_TRUE(vm->perAppProxy()->checked());
  EXPECT_TRUE(test::waitUntil([&] { return router->location() == "/settings/per-app-proxy"; }));

  router->go("/settings");
  QCoreApplication::processEvents();
  run(vm->perAppProxy()->toggleTask(false));
  EXPECT_EQ(store->getString("per_app_proxy_mode"), "off");
  QCoreApplication::processEvents();
  EXPECT_EQ(router->location(), "/settings");
}

TEST_F(SettingsTiles, SwitchesFollowTheirPreferences) {
  bindPage();
  // The memory limit switch shows the negation of "disable_memory_limit".
  EXPECT_FALSE(vm->memoryLimit()->checked());
  run(vm->memoryLimit()->toggleTask(true));
  EXPECT_EQ(store->getBool("disable_memory_limit"), false);
  EXPECT_TRUE(vm->memoryLimit()->checked());

  // Without the IP check the flag switch is disabled; its value stays.
  EXPECT_TRUE(vm->showCountryFlag()->available());
  run(vm->autoCheckIp()->toggleTask(false));
  EXPECT_FALSE(vm->showCountryFlag()->available());
  EXPECT_TRUE(vm->showCountryFlag()->checked());
  EXPECT_FALSE(stored("show_country_flag_in_tray"));

  run(vm->logLevel()->chooseTask("debug"));
  EXPECT_EQ(store->getString("log-level"), "debug");
  EXPECT_EQ(vm->logLevel()->subtitle(), "DEBUG");
  run(vm->logLevel()->chooseTask("fatal"));  // not offered
  EXPECT_EQ(store->getString("log-level"), "debug");
}

TEST_F(SettingsTiles, VpnExceptionsSubtitleCountsBothLists) {
  bindPage();
  EXPECT_EQ(vm->vpnExceptions()->subtitle(),
            "Choose which sites or IPs go through the VPN and which go directly");
  run(container->notifier(VpnExceptions::items).update({"a.example", "b.example", "192.0.2.1"}));
  EXPECT_EQ(vm->vpnExceptions()->subtitle(), "Always via VPN: 0 · Always direct: 3");
}

class ScriptedExemption final : public LoopbackExemption {
 public:
  QCoro::Task<bool> isApplied() override { co_return applied; }
  QCoro::Task<bool> apply() override {
    applied = grants;
    co_return grants;
  }
  bool applied = false;
  bool grants = true;
};

TEST_F(SettingsTiles, LoopbackRecommendationShowsOnlyWhileTheExemptionIsMissing) {
  // This platform isolates nothing: the recommendation never shows.
  bindPage();
  QCoreApplication::processEvents();
  EXPECT_FALSE(vm->loopbackFixMissing());
  vm.reset();
  container.reset();

  auto exemption = std::make_shared<ScriptedExemption>();
  bindPage(
      {loopbackExemptionProvider.overrideWithValue(std::shared_ptr<LoopbackExemption>(exemption))});
  EXPECT_TRUE(test::waitUntil([&] { return vm->loopbackFixMissing(); }));
  EXPECT_TRUE(run(vm->applyLoopbackFixTask()));
  EXPECT_TRUE(test::waitUntil([&] { return !vm->loopbackFixMissing(); }));
}

TEST(SettingsDuration, LargestWholeUnitRoundedInTheUsersLanguage) {
  EXPECT_EQ(approximateDuration(60000s, "en"), "17 hours");
  EXPECT_EQ(approximateDuration(1min, "en"), "1 minute");
  EXPECT_EQ(approximateDuration(std::chrono::hours(3 * 24 + 13), "en"), "4 days");
  EXPECT_EQ(approximateDuration(59s, "en"), "59 seconds");
  EXPECT_EQ(approximateDuration(2h, "de"), "2 Stunden");
  EXPECT_NE(approximateDuration(2h, "ar"), approximateDuration(2h, "en"));
}

}  // namespace
}  // namespace velmorin
