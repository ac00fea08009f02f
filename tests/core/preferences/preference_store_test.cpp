#include "core/preferences/preference_store.h"
#include "core/preferences/shared_preferences.h"

#include "prefs_test_support.h"

#include <QDir>

#include <cmath>
#include <limits>

namespace velmorin {
namespace {

using namespace prefs_test;

using PrefsStore = PrefsFixture;

TEST_F(PrefsStore, KeepsEveryKindAcrossANewInstance) {
  auto store = load();
  EXPECT_TRUE(store->keys().isEmpty());
  const qint64 big = (qint64(1) << 53) + 1;  // not exact as a double
  EXPECT_TRUE(run(store->setBool("b", false)));
  EXPECT_TRUE(run(store->setInt("i", big)));
  EXPECT_TRUE(run(store->setInt("neg", -7)));
  EXPECT_TRUE(run(store->setDouble("d", 1.0)));  // a whole double stays a double
  EXPECT_TRUE(run(store->setString("s", QStringLiteral("Zürich \"quoted\"\n"))));
  EXPECT_TRUE(
      run(store->setStringList("l", {QStringLiteral("a"), QString(), QStringLiteral("ü")})));
  EXPECT_TRUE(run(store->setStringList("empty", {})));

  auto reloaded = load();
  EXPECT_EQ(reloaded->keys(), (QStringList{"b", "d", "empty", "i", "l", "neg", "s"}));
  EXPECT_EQ(reloaded->getBool("b"), false);
  EXPECT_EQ(reloaded->getInt("i"), big);
  EXPECT_EQ(reloaded->getInt("neg"), -7);
  EXPECT_EQ(reloaded->getDouble("d"), 1.0);
  EXPECT_EQ(reloaded->getString("s"), QStringLiteral("Zürich \"quoted\"\n"));
  EXPECT_EQ(reloaded->getStringList("l"), (QStringList{"a", "", "ü"}));
  EXPECT_EQ(reloaded->getStringList("empty"), QStringList());
  EXPECT_EQ(reloaded->get("missing"), std::nullopt);
  EXPECT_FALSE(reloaded->containsKey("missing"));
}

TEST_F(PrefsStore, TypedGetterOfAnotherKindThrowsAndMissingIsNothing) {
  auto store = load();
  ASSERT_TRUE(run(store->setString("quit_on_close", QStringLiteral("yes"))));
  ASSERT_TRUE(run(store->setInt("port", 2080)));
  EXPECT_THROW(store->getBool("quit_on_close"), PreferenceTypeError);
  EXPECT_THROW(store->getDouble("port"), PreferenceTypeError);
  EXPECT_THROW(store->getStringList("quit_on_close"), PreferenceTypeError);
  EXPECT_EQ(store->getBool("absent"), std::nullopt);
}

TEST_F(PrefsStore, RemoveAndClearReachTheFile) {
  auto store = load();
  ASSERT_TRUE(run(store->setBool("a", true)));
  ASSERT_TRUE(run(store->setBool("b", true)));
  EXPECT_TRUE(run(store->remove("a")));
  EXPECT_TRUE(run(store->remove("never-there")));
  EXPECT_EQ(load()->keys(), QStringList{"b"});
  EXPECT_TRUE(run(store->clear()));
  EXPECT_TRUE(store->keys().isEmpty());
  EXPECT_TRUE(load()->keys().isEmpty());
}

// Changes started together run one after the other: none is lost from the file.
TEST_F(PrefsStore, ChangesStartedTogetherAllReachTheFile) {
  auto store = load();
  std::vector<QCoro::Task<bool>> tasks;
  for (int i = 0; i < 20; ++i) tasks.push_back(store->setInt(QStringLiteral("k%1").arg(i), i));
  tasks.push_back(store->remove("k3"));
  for (auto& t : tasks) EXPECT_TRUE(run(std::move(t)));
  auto reloaded = load();
  EXPECT_EQ(reloaded->keys().size(), 19);
  EXPECT_EQ(reloaded->getInt("k19"), 19);
  EXPECT_FALSE(reloaded->containsKey("k3"));
}

TEST_F(PrefsStore, WriteThatCannotReachTheFileIsRefusedAndNotSeen) {
  auto store = loadBlocked();
  EXPECT_FALSE(run(store->setBool("a", true)));
  EXPECT_FALSE(store->containsKey("a"));
  EXPECT_NE(find("preferences", LogSeverity::Warning, "cannot write ["), nullptr);

  auto fine = load();
  EXPECT_FALSE(run(fine->setDouble("d", std::numeric_limits<double>::quiet_NaN())));
  EXPECT_FALSE(run(fine->setDouble("d", INFINITY)));
  EXPECT_FALSE(fine->containsKey("d"));
}

TEST_F(PrefsStore, ValuesOfKindsTheStoreDoesNotHoldAreSkippedOnLoad) {
  writeFile(R"({"ok": true, "n": null, "o": {"x": 1}, "mixed": ["a", 1],
                "huge": 18446744073709551615, "f": 2.5})");
  auto store = load();
  EXPECT_EQ(store->keys(), (QStringList{"f", "ok"}));
  EXPECT_EQ(messages("preferences", LogSeverity::Warning).size(), 4);
}

TEST_F(PrefsStore, NumbersTooLargeForADoubleAreSkippedNotTheWholeFile) {
  writeFile(R"({"theme_mode":"dark","f":1e400,"g":[-1e999],"h":-1E+400,
                "big":1000000000000000000000000000000000000000000000000000,"s":"1e400 \" 1e400",
                "tiny":1e-400,"ok":2.5e10})");
  auto store = load();
  EXPECT_EQ(store->keys(), (QStringList{"big", "ok", "s", "theme_mode", "tiny"}));
  EXPECT_EQ(store->getString("theme_mode"), "dark");
  EXPECT_EQ(store->getString("s"), "1e400 \" 1e400");
  EXPECT_EQ(store->getDouble("ok"), 2.5e10);
  EXPECT_EQ(messages("preferences", LogSeverity::Warning).size(), 3);
}

TEST_F(PrefsStore, OversizedFileCountsAsDamagedAndOversizedValuesAreRefused) {
  writeFile("{\"theme_mode\": \"" + QByteArray(PreferenceStore::kMaxFileBytes, 'x') + "\"}");
  EXPECT_THROW(load(), PreferenceStoreError);
  auto store = run(loadSharedPreferences(dir.path()));
  EXPECT_TRUE(store->keys().isEmpty());
  EXPECT_TRUE(QFile::exists(filePath() + ".damaged"));

  ASSERT_TRUE(run(store->setString("theme_mode", "dark")));
  const QByteArray before = fileBytes();
  EXPECT_FALSE(run(store->setString("big", QString(PreferenceStore::kMaxValueBytes + 1, 'x'))));
  // Counted as the file holds it: three bytes a character here.
  EXPECT_FALSE(run(store->setStringList(
      "apps", {QString(PreferenceStore::kMaxValueBytes / 3 + 1, QChar(0x20AC))})));
  // Values that each fit but together would make a file too large to load again.
  for (int i = 0; i < 3; ++i)
    EXPECT_TRUE(
        run(store->setString(QString::number(i), QString(PreferenceStore::kMaxValueBytes, 'y'))));
  EXPECT_FALSE(run(store->setString("3", QString(PreferenceStore::kMaxValueBytes, 'y'))));
  EXPECT_FALSE(store->containsKey("big"));
  EXPECT_FALSE(store->containsKey("3"));
  EXPECT_EQ(load()->keys(), (QStringList{"0", "1", "2", "theme_mode"}));
  EXPECT_NE(before, fileBytes());
}

TEST_F(PrefsStore, TheFileIsPrivateAndLeftoversOfAnInterruptedWriteGoAtLoad) {
  const QString folder = dir.filePath("data/VelmorinVPN");
  auto store = run(PreferenceStore::load(folder));
  ASSERT_TRUE(run(store->setBool("quit_on_close", false)));
  const QString path = PreferenceStore::filePathIn(folder);
  EXPECT_EQ(QFile::permissions(path), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ReadUser | QFileDevice::WriteUser);
  EXPECT_EQ(QFile::permissions(folder) & 0x0077, 0);  // no group or other bits

  for (const char* name :
       {"preferences.json.Xy12Ab", "preferences.json.damaged", "other.json.Xy12Ab"}) {
    QFile file(QDir(folder).filePath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  EXPECT_EQ(run(PreferenceStore::load(folder))->getBool("quit_on_close"), false);
  EXPECT_EQ(QDir(folder).entryList(QDir::Files),
            (QStringList{"other.json.Xy12Ab", "preferences.json", "preferences.json.damaged"}));
}

// A file that cannot be loaded is kept aside and the store starts empty.
TEST_F(PrefsStore, DamagedFileIsKeptAsideAndTheStoreStartsEmpty) {
  const struct {
    const char* name;
    QByteArray content;
  } cases[] = {
      {"not JSON", "{\"quit_on_close\": fal"},
      {"not an object", "[1, 2]"},
      {"invalid UTF-8", "{\"s\": \"\xff\xfe\"}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    printer->records.clear();
    for (const QString& f : QDir(dir.path()).entryList(QDir::Files)) QFile::remove(dir.filePath(f));
    writeFile(c.content);
    EXPECT_THROW(load(), PreferenceStoreError);

    auto store = run(loadSharedPreferences(dir.path()));
    EXPECT_TRUE(store->keys().isEmpty());
    QFile backup(filePath() + ".damaged");
    ASSERT_TRUE(backup.open(QIODevice::ReadOnly));
    EXPECT_EQ(backup.readAll(), c.content);
    EXPECT_FALSE(QFile::exists(filePath()));
    EXPECT_EQ(messages("preferences", LogSeverity::Debug).value(0), "initializing preferences");
    const LogRecord* error =
        find("preferences", LogSeverity::Error, "error initializing preferences");
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(error->error.as<PreferenceStoreError>());
    EXPECT_NE(find("preferences", LogSeverity::Warning, "kept the damaged preference file as ["),
              nullptr);

    // The empty store works and writes a fresh file.
    EXPECT_TRUE(run(store->setBool("quit_on_close", false)));
    EXPECT_EQ(load()->getBool("quit_on_close"), false);
  }
}

TEST_F(PrefsStore, EarlierBackupIsNotOverwrittenAndAnUnreadableFileCountsAsDamaged) {
  writeFile("old damage");
  run(loadSharedPreferences(dir.path()));
  // A folder where the file should be cannot be read as a file.
  ASSERT_TRUE(QDir(dir.path()).mkdir(PreferenceStore::fileName()));
  auto store = run(loadSharedPreferences(dir.path()));
  EXPECT_TRUE(store->keys().isEmpty());
  QFile first(filePath() + ".damaged");
  ASSERT_TRUE(first.open(QIODevice::ReadOnly));
  EXPECT_EQ(first.readAll(), "old damage");
  EXPECT_TRUE(QFileInfo(filePath() + ".damaged-2").isDir());
}

TEST_F(PrefsStore, SoundFileLoadsWithoutErrorOrBackup) {
  writeFile(R"({"quit_on_close": false})");
  auto store = run(loadSharedPreferences(dir.path()));
  EXPECT_EQ(store->getBool("quit_on_close"), false);
  EXPECT_EQ(find("preferences", LogSeverity::Error, ""), nullptr);
  EXPECT_FALSE(QFile::exists(filePath() + ".damaged"));
}

}  // namespace
}  // namespace velmorin
