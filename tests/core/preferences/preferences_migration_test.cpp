#include "core/preferences/preferences_migration.h"

#include "prefs_test_support.h"

namespace velmorin {
namespace {

using namespace prefs_test;

using PrefsMigration = PrefsFixture;

const QString kMigration = QStringLiteral("PreferencesMigration");
const QString kStep = QStringLiteral("PreferencesVersion1Migration");

TEST(PrefsMigrationMapping, OldNamesMapToCurrentOnes) {
  const struct {
    QString (*mapper)(const QString&);
    const char* stored;
    const char* expected;
  } cases[] = {
      {&PreferencesVersion1Migration::serviceModeMapper, "proxy", "proxy"},
      {&PreferencesVersion1Migration::serviceModeMapper, "system-proxy", "system-proxy"},
      {&PreferencesVersion1Migration::serviceModeMapper, "vpn", "vpn"},
      {&PreferencesVersion1Migration::serviceModeMapper, "systemProxy", "system-proxy"},
      {&PreferencesVersion1Migration::serviceModeMapper, "tun", "vpn"},
      {&PreferencesVersion1Migration::serviceModeMapper, "Proxy", "system-proxy"},
      {&PreferencesVersion1Migration::ipv6Mapper, "ipv4_only", "ipv4_only"},
      {&PreferencesVersion1Migration::ipv6Mapper, "prefer_ipv4", "prefer_ipv4"},
      {&PreferencesVersion1Migration::ipv6Mapper, "prefer_ipv6", "prefer_ipv6"},
      {&PreferencesVersion1Migration::ipv6Mapper, "ipv6_only", "ipv6_only"},
      {&PreferencesVersion1Migration::ipv6Mapper, "disable", "ipv4_only"},
      {&PreferencesVersion1Migration::ipv6Mapper, "enable", "prefer_ipv4"},
      {&PreferencesVersion1Migration::ipv6Mapper, "prefer", "prefer_ipv6"},
      {&PreferencesVersion1Migration::ipv6Mapper, "only", "ipv6_only"},
      {&PreferencesVersion1Migration::ipv6Mapper, "", "ipv4_only"},
      {&PreferencesVersion1Migration::domainStrategyMapper, "ipv4_only", "ipv4_only"},
      {&PreferencesVersion1Migration::domainStrategyMapper, "prefer_ipv4", "prefer_ipv4"},
      {&PreferencesVersion1Migration::domainStrategyMapper, "prefer_ipv6", "prefer_ipv6"},
      {&PreferencesVersion1Migration::domainStrategyMapper, "ipv6_only", "ipv6_only"},
      {&PreferencesVersion1Migration::domainStrategyMapper, "auto", ""},
      {&PreferencesVersion1Migration::domainStrategyMapper, "preferIpv6", "prefer_ipv6"},
      {&PreferencesVersion1Migration::domainStrategyMapper, "preferIpv4", "prefer_ipv4"},
      {&PreferencesVersion1Migration::domainStrategyMapper, "ipv4Only", "ipv4_only"},
      {&PreferencesVersion1Migration::domainStrategyMapper, "ipv6Only", "ipv6_only"},
      {&PreferencesVersion1Migration::domainStrategyMapper, "", ""},
      {&PreferencesVersion1Migration::domainStrategyMapper, "enable", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    EXPECT_EQ(c.mapper(c.stored), c.expected);
  }
}

TEST_F(PrefsMigration, FreshStoreReachesVersionOneAndTheNextStartChangesNothing) {
  auto store = load();
  PreferencesMigration migration(store);
  run(migration.migrate());
  EXPECT_EQ(store->keys(), QStringList{"preferences_version"});
  EXPECT_EQ(load()->getInt("preferences_version"), 1);
  const QStringList lines = messages(kMigration, LogSeverity::Debug);
  ASSERT_EQ(lines.size(), 3);
  EXPECT_EQ(lines[0], "migrating from v[0] to v[1]");
  EXPECT_EQ(lines[1], "step [0](v1)");
  EXPECT_TRUE(lines[2].startsWith("migration took [") && lines[2].endsWith("]ms"))
      << lines[2].toStdString();

  printer->records.clear();
  const QByteArray before = fileBytes();
  run(PreferencesMigration(load()).migrate());
  EXPECT_EQ(messages(kMigration, LogSeverity::Debug),
            QStringList{"already using the latest version (v1)"});
  EXPECT_TRUE(messages(kStep, LogSeverity::Debug).isEmpty());
  EXPECT_EQ(fileBytes(), before);
}

TEST_F(PrefsMigration, OldStoreIsRewrittenToCurrentKeysAndValues) {
  auto store = load();
  run(store->setString("service-mode", "tun"));
  run(store->setString("ipv6-mode", "enable"));
  run(store->setString("remote-domain-dns-strategy", "preferIpv4"));
  run(store->setString("direct-domain-dns-strategy", "auto"));
  run(store->setInt("localDns-port", 6450));
  for (const char* key : {"execute-config-as-is", "enable-tun", "set-system-proxy"}) {
    run(store->setBool(key, true));
  }
  run(store->setStringList("cron_profiles_update", {"x"}));
  run(store->setBool("quit_on_close", false));

  run(PreferencesMigration(store).migrate());

  auto migrated = load();
  EXPECT_EQ(migrated->keys(), (QStringList{"direct-dns-domain-strategy", "ipv6-mode",
                                           "local-dns-port", "preferences_version", "quit_on_close",
                                           "remote-dns-domain-strategy", "service-mode"}));
  EXPECT_EQ(migrated->getString("service-mode"), "vpn");
  EXPECT_EQ(migrated->getString("ipv6-mode"), "prefer_ipv4");
  EXPECT_EQ(migrated->getString("remote-dns-domain-strategy"), "prefer_ipv4");
  EXPECT_EQ(migrated->getString("direct-dns-domain-strategy"), "");
  EXPECT_EQ(migrated->getInt("local-dns-port"), 6450);
  EXPECT_EQ(migrated->getBool("quit_on_close"), false);
  EXPECT_EQ(migrated->getInt("preferences_version"), 1);
  EXPECT_EQ(messages(kStep, LogSeverity::Debug),
            (QStringList{
                "changing service-mode from [tun] to [vpn]",
                "changing ipv6-mode from [enable] to [prefer_ipv4]",
                "changing [remote-domain-dns-strategy] = [preferIpv4] to "
                "[remote-dns-domain-strategy] = [prefer_ipv4]",
                "changing [direct-domain-dns-strategy] = [auto] to "
                "[direct-dns-domain-strategy] = []",
                "changing [localDns-port] to [local-dns-port]",
            }));

  // The step again, on the migrated store, maps every current value to itself.
  const QByteArray before = fileBytes();
  run(PreferencesVersion1Migration(migrated).migrate());
  EXPECT_EQ(fileBytes(), before);
}

TEST_F(PrefsMigration, ValueOfAnotherKindFailsAndLeavesTheVersion) {
  auto store = load();
  run(store->setInt("service-mode", 2));
  run(store->setBool("enable-tun", true));
  EXPECT_THROW(run(PreferencesMigration(store).migrate()), PreferenceTypeError);
  EXPECT_FALSE(store->containsKey("preferences_version"));
  EXPECT_TRUE(store->containsKey("enable-tun"));

  // A version above the latest runs no step; a negative one counts as 0.
  run(store->setInt("preferences_version", 5));
  run(PreferencesMigration(store).migrate());
  EXPECT_EQ(store->getInt("preferences_version"), 5);
  run(store->remove("service-mode"));
  run(store->setInt("preferences_version", -1));
  run(PreferencesMigration(store).migrate());
  EXPECT_EQ(store->getInt("preferences_version"), 1);
  EXPECT_FALSE(store->containsKey("enable-tun"));
}

TEST_F(PrefsMigration, RefusedStoreChangeFailsTheMigration) {
  auto store = loadBlocked();
  EXPECT_THROW(run(PreferencesMigration(store).migrate()), PreferencesMigrationError);
  EXPECT_FALSE(store->containsKey("preferences_version"));
}

}  // namespace
}  // namespace velmorin
