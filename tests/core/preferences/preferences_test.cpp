#include "core/preferences/preferences.h"
#include "core/preferences/debug_mode_notifier.h"
#include "core/preferences/per_app_proxy_list.h"

#include "prefs_test_support.h"

namespace velmorin {
namespace {

using namespace prefs_test;

using PrefsGeneral = PrefsContainerFixture;

// Keys and defaults are what earlier versions of the client stored: they must not drift.
TEST_F(PrefsGeneral, GeneralEntriesKeepTheirKeysAndDefaults) {
  const struct {
    const PreferencesNotifier<bool>::Provider& provider;
    const char* key;
    bool defaultValue;
  } cases[] = {
      {Preferences::introCompleted, "intro_completed", false},
      {Preferences::silentStart, "silent_start", false},
      {Preferences::disableMemoryLimit, "disable_memory_limit", true},
      {Preferences::quitOnClose, "quit_on_close", true},
      {Preferences::autoCheckForUpdates, "auto_check_for_updates", true},
      {Preferences::showCountryFlagInTray, "show_country_flag_in_tray", true},
      {Preferences::autoCheckIp, "auto_check_ip", true},
  };
  store();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(container->read(c.provider), c.defaultValue);
    EXPECT_TRUE(run(container->notifier(c.provider).update(!c.defaultValue)));
    EXPECT_EQ(load()->getBool(c.key), !c.defaultValue);
  }
  EXPECT_EQ(container->read(Preferences::perAppProxyMode), PerAppProxyMode::off);
}

TEST_F(PrefsGeneral, PerAppProxyModeIsStoredByNameAndAnUnknownNameReadsAsOff) {
  auto prefs = store();
  auto& mode = container->notifier(Preferences::perAppProxyMode);
  for (auto m : {PerAppProxyMode::include, PerAppProxyMode::exclude, PerAppProxyMode::off}) {
    ASSERT_TRUE(run(mode.update(m)));
    EXPECT_EQ(prefs->getString("per_app_proxy_mode"), name(m));
  }
  ASSERT_TRUE(run(prefs->setString("per_app_proxy_mode", "include")));
  container->invalidate(Preferences::perAppProxyMode);
  EXPECT_EQ(container->read(Preferences::perAppProxyMode), PerAppProxyMode::include);
  ASSERT_TRUE(run(prefs->setString("per_app_proxy_mode", "bogus")));
  container->invalidate(Preferences::perAppProxyMode);
  EXPECT_EQ(container->read(Preferences::perAppProxyMode), PerAppProxyMode::off);
}

TEST_F(PrefsGeneral, PerAppProxyListFollowsTheMode) {
  auto prefs = store();
  ASSERT_TRUE(run(prefs->setString("per_app_proxy_mode", "bogus")));
  ASSERT_TRUE(run(prefs->setStringList("per_app_proxy_include_list", {"in"})));
  ASSERT_TRUE(run(prefs->setStringList("per_app_proxy_exclude_list", {"ex"})));

  QList<QStringList> published;
  auto subscription =
      container->listen(perAppProxyListProvider, [&](const QStringList& l) { published << l; });
  EXPECT_EQ(container->read(perAppProxyListProvider), QStringList{"ex"});  // unknown mode: off

  ASSERT_TRUE(
      run(container->notifier(Preferences::perAppProxyMode).update(PerAppProxyMode::include)));
  EXPECT_EQ(container->read(perAppProxyListProvider), QStringList{"in"});

  // The new list shows before it is stored, and goes to the list of the current mode.
  auto pending = container->notifier(perAppProxyListProvider).update({"in", "more"});
  EXPECT_EQ(container->read(perAppProxyListProvider), (QStringList{"in", "more"}));
  EXPECT_TRUE(run(std::move(pending)));
  EXPECT_EQ(prefs->getStringList("per_app_proxy_include_list"), (QStringList{"in", "more"}));
  EXPECT_EQ(prefs->getStringList("per_app_proxy_exclude_list"), QStringList{"ex"});

  ASSERT_TRUE(
      run(container->notifier(Preferences::perAppProxyMode).update(PerAppProxyMode::exclude)));
  EXPECT_EQ(container->read(perAppProxyListProvider), QStringList{"ex"});
  EXPECT_EQ(published, (QList<QStringList>{{"in"}, {"in", "more"}, {"ex"}}));
}

TEST_F(PrefsGeneral, DebugModeIsOnInProductionUnlessStoredOff) {
  auto prefs = store();
  EXPECT_TRUE(container->read(debugModeNotifierProvider));
  ASSERT_TRUE(run(prefs->setBool("debug_mode", false)));
  container->invalidate(debugModeNotifierProvider);
  EXPECT_FALSE(container->read(debugModeNotifierProvider));
}

}  // namespace
}  // namespace velmorin
