#include "features/settings/settings_test_support.h"

#include "core/async/timeout.h"

#include <QDirIterator>

#include <chrono>

namespace velmorin {
namespace {

using namespace settings_test;
using namespace std::chrono_literals;

// Every file and link under `folder`, relative to it, sorted.
QStringList tree(const QString& folder) {
  QStringList out;
  QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) out << QDir(folder).relativeFilePath(it.next());
  out.sort();
  return out;
}

class SettingsClearAll : public SettingsFixture {
 protected:
  // What a used client leaves, and what others keep beside it.
  void fill() {
    run(store->setString("locale", "ru"));
    run(store->setBool("intro_completed", true));
    container->read(secureStorageProvider)->write("selected_server", "server-7");
    const QString support = locations.supportDir;
    put(support + "/config.json");
    put(support + "/box.log");
    put(support + "/rule-sets/geoip-ru.srs");
    put(locations.authDir + "/master.key");
    put(locations.authDir + "/device.id");
    // A link out of our folder: it goes, what it points at stays.
    put(home + "/elsewhere/precious.txt");
    ASSERT_TRUE(QFile::link(home + "/elsewhere", support + "/linked-folder"));
    // An old plain cookie jar among other files of a generic "cookies" folder.
    const QString cookies = locations.cookieJarRoots.first();
    put(cookies + "/jar/.index", "[\"backend.example\"]");
    put(cookies + "/jar/backend.example", "[\"a_session=secret\"]");
    put(cookies + "/recipes.txt");
    put(home + "/Documents/velmorinvpn-chat.sqlite");
    const QString temp = locations.tempDir;
    for (const char* ours : {"temp_config.json", "temp_config_full.json",
                             "velmorinvpn-update-1.2.0.exe", "velmorinvpn-update-1.2.0.exe.part",
                             "vvpn_reset_abc/relaunch", "velmorinvpn_icons/app.png"}) {
      put(temp + "/" + ours);
    }
    put(temp + "/other-program.lock");
    // Earlier relaunches' folders in the system's temporary folder, among other programs' files.
    const QString systemTemp = locations.systemTempDir;
    put(systemTemp + "/vvpn_reset_a1b2c3/relaunch.bat");
    put(systemTemp + "/vvpn_reset_Ж9/relaunch.bat");
    put(systemTemp + "/temp_config.json");
    put(systemTemp + "/other-program/vvpn_reset_x");
  }

  const QStringList othersKept = {"Documents",
                                  "Documents/cookies",
                                  "Documents/cookies/recipes.txt",
                                  "Documents/velmorinvpn-chat.sqlite",
                                  "config",
                                  "config/key",
                                  "data",
                                  "data/VelmorinVPN",
                                  "elsewhere",
                                  "elsewhere/precious.txt",
                                  "run",
                                  "run/velmorinvpn",
                                  "run/velmorinvpn/other-program.lock",
                                  "tmp",
                                  "tmp/other-program",
                                  "tmp/other-program/vvpn_reset_x",
                                  "tmp/temp_config.json"};
};

TEST_F(SettingsClearAll, LeavesNothingOfOursAndNothingElseTouchedThenRelaunches) {
  struct Case {
    ClearAllCaller caller;
    int disconnects;
  };
  for (const Case c : {Case{ClearAllCaller::settingsPage, 1}, Case{ClearAllCaller::bootGate, 0}}) {
    SCOPED_TRACE(int(c.caller));
    start();
    fill();
    connection->disconnects = 0;
    relaunches = 0;

    run(clearAllDataAndRestart(*container, c.caller));

    EXPECT_EQ(connection->disconnects, c.disconnects);
    EXPECT_EQ(relaunches, 1);
    EXPECT_TRUE(store->keys().isEmpty());
    EXPECT_TRUE(container->read(secureStorageProvider)->readAll().isEmpty());
    EXPECT_EQ(tree(home), othersKept);
    EXPECT_TRUE(messages("app", LogSeverity::Warning).isEmpty())
        << messages("app", LogSeverity::Warning).join('\n').toStdString();
    container.reset();
  }
}

TEST_F(SettingsClearAll, AStuckDisconnectOrAFailingStepDoesNotStopTheWipe) {
  connection->mode = FakeConnectionControl::Disconnect::hangs;
  // The temporary folder is a link: it is not followed, and the step fails.
  put(home + "/elsewhere/temp_config.json");
  QDir().mkpath(QFileInfo(locations.tempDir).absolutePath());
  ASSERT_TRUE(QFile::link(home + "/elsewhere", locations.tempDir));
  start();
  put(locations.supportDir + "/config.json");

  auto wipe = clearAllDataAndRestart(*container, ClearAllCaller::settingsPage);
  EXPECT_EQ(relaunches, 0);
  clock.advance(5s);
  run(std::move(wipe));

  EXPECT_EQ(relaunches, 1);
  EXPECT_FALSE(QFile::exists(locations.supportDir + "/config.json"));
  EXPECT_TRUE(QFile::exists(home + "/elsewhere/temp_config.json"));
  const QStringList warnings = messages("app", LogSeverity::Warning);
  ASSERT_EQ(warnings.size(), 2) << warnings.join('\n').toStdString();
  EXPECT_TRUE(warnings[0].startsWith("Clear-all: disconnect failed: "));
  EXPECT_TRUE(warnings[1].startsWith("Clear-all: temp cleanup failed: "));
  EXPECT_EQ(messages("app", LogSeverity::Info).last(), "Clear-all: done, restarting");
}

class SettingsReset : public SettingsFixture {};

TEST_F(SettingsReset, KeepsLanguageRegionAndIntroMarkWithTheirTypesAndRemovesTheRest) {
  start();
  run(store->setString("locale", "fa"));
  run(store->setString("region", "ir"));
  run(store->setBool("intro_completed", true));
  run(store->setInt("mixed-port", 2080));
  run(store->setStringList("vpn_exceptions_items", {"example.com"}));
  run(store->setString("theme_mode", "light"));
  container->read(secureStorageProvider)->write("selected_server", "server-7");

  run(resetAllSettingsAndRestart(*container));

  EXPECT_EQ(relaunches, 1);
  EXPECT_EQ(connection->disconnects, 1);
  // What the next start reads.
  const auto reloaded = run(PreferenceStore::load(locations.supportDir));
  EXPECT_EQ(reloaded->keys(), (QStringList{"intro_completed", "locale", "region"}));
  EXPECT_EQ(reloaded->get("locale"), PreferenceValue(QString("fa")));
  EXPECT_EQ(reloaded->get("region"), PreferenceValue(QString("ir")));
  EXPECT_EQ(reloaded->get("intro_completed"), PreferenceValue(true));
  EXPECT_EQ(container->read(secureStorageProvider)->read("selected_server"), "server-7");
  EXPECT_EQ(messages("app", LogSeverity::Info).last(),
            "All settings reset to defaults (locale & region kept)");

  // A region never stored stays unstored.
  run(store->remove("region"));
  run(resetAllSettingsAndRestart(*container));
  EXPECT_FALSE(run(PreferenceStore::load(locations.supportDir))->containsKey("region"));
}

TEST_F(SettingsReset, AStoreThatCannotWriteFailsTheResetWithoutRelaunch) {
  const QString blocked = dir.filePath("blocked");
  put(blocked);
  start({sharedPreferencesProvider.overrideWith(
      [blocked](Ref) { return loadSharedPreferences(blocked); })});
  EXPECT_THROW(run(resetAllSettingsAndRestart(*container)), PreferenceStoreError);
  EXPECT_EQ(relaunches, 0);
}

}  // namespace
}  // namespace velmorin
