#include "core/preferences/debug_mode_notifier.h"
#include "core/preferences/per_app_proxy_list.h"
#include "core/preferences/preferences.h"

#include "prefs_test_support.h"

#include <QSignalSpy>

namespace velmorin {
namespace {

using namespace prefs_test;

using PrefsGeneral = PrefsFixture;

// Keys and defaults are what earlier versions of the client stored: they must not drift.
TEST_F(PrefsGeneral, GeneralEntriesKeepTheirKeysAndDefaults) {
  const struct {
    const PreferenceDefinition<bool>& definition;
    const char* key;
    bool defaultValue;
  } cases[] = {
      {Preferences::introCompleted(), "intro_completed", false},
      {Preferences::silentStart(), "silent_start", false},
      {Preferences::disableMemoryLimit(), "disable_memory_limit", true},
      {Preferences::quitOnClose(), "quit_on_close", true},
      {Preferences::autoCheckForUpdates(), "auto_check_for_updates", true},
      {Preferences::showCountryFlagInTray(), "show_country_flag_in_tray", true},
      {Preferences::autoCheckIp(), "auto_check_ip", true},
  };
  auto store = load();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(c.definition.key, c.key);
    PreferencesNotifier<bool> notifier(c.definition.entry(store));
    EXPECT_EQ(notifier.state(), c.defaultValue);
    EXPECT_TRUE(run(notifier.update(!c.defaultValue)));
    EXPECT_EQ(load()->getBool(c.key), !c.defaultValue);
  }
  EXPECT_EQ(Preferences::perAppProxyMode().key, "per_app_proxy_mode");
  EXPECT_EQ(Preferences::perAppProxyMode().defaultValue, PerAppProxyMode::off);
}

TEST_F(PrefsGeneral, PerAppProxyModeIsStoredByNameAndAnUnknownNameReadsAsOff) {
  auto store = load();
  auto entry = Preferences::perAppProxyMode().entry(store);
  for (auto mode : {PerAppProxyMode::include, PerAppProxyMode::exclude, PerAppProxyMode::off}) {
    ASSERT_TRUE(run(entry.write(mode)));
    EXPECT_EQ(store->getString("per_app_proxy_mode"), name(mode));
    EXPECT_EQ(entry.read(), mode);
  }
  ASSERT_TRUE(run(store->setString("per_app_proxy_mode", "bogus")));
  EXPECT_EQ(entry.read(), PerAppProxyMode::off);
}

TEST_F(PrefsGeneral, PerAppProxyListFollowsTheMode) {
  auto store = load();
  ASSERT_TRUE(run(store->setString("per_app_proxy_mode", "bogus")));
  ASSERT_TRUE(run(store->setStringList("per_app_proxy_include_list", {"in"})));
  ASSERT_TRUE(run(store->setStringList("per_app_proxy_exclude_list", {"ex"})));

  PreferencesNotifier<PerAppProxyMode, QString> mode(Preferences::perAppProxyMode().entry(store));
  PerAppProxyList list(store, mode);
  QSignalSpy changed(&list, &PerAppProxyList::stateChanged);
  EXPECT_EQ(list.state(), QStringList{"ex"});  // an unknown mode is off: the exclude list

  ASSERT_TRUE(run(mode.update(PerAppProxyMode::include)));
  EXPECT_EQ(list.state(), QStringList{"in"});
  EXPECT_EQ(changed.count(), 1);

  // The new list shows before it is stored, and goes to the list of the current mode.
  auto pending = list.update({"in", "more"});
  EXPECT_EQ(list.state(), (QStringList{"in", "more"}));
  EXPECT_TRUE(run(std::move(pending)));
  EXPECT_EQ(store->getStringList("per_app_proxy_include_list"), (QStringList{"in", "more"}));
  EXPECT_EQ(store->getStringList("per_app_proxy_exclude_list"), QStringList{"ex"});

  ASSERT_TRUE(run(mode.update(PerAppProxyMode::exclude)));
  EXPECT_EQ(list.state(), QStringList{"ex"});
}

TEST_F(PrefsGeneral, DebugModeIsOnInProductionUnlessStoredOff) {
  auto store = load();
  EXPECT_TRUE(DebugModeNotifier(store, Environment::prod).state());
  ASSERT_TRUE(run(store->setBool("debug_mode", false)));
  EXPECT_FALSE(DebugModeNotifier(store, Environment::prod).state());
}

}  // namespace
}  // namespace velmorin
