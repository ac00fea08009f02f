// A folder standing where a store's file should be is moved aside, and the store starts afresh
// instead of failing every read and write.

#include "build_settings.h"
#include "core/appwrite/secure_auth_storage.h"
#include "core/directories/app_directories.h"
#include "core/directories/private_files.h"
#include "core/platform/quit_signals.h"
#include "core/preferences/preference_store.h"
#include "core/preferences/shared_preferences.h"
#include "core/storage/secure_storage.h"
#include "features/connection/data/connection_repository.h"
#include "support/await_task.h"
#include "support/wait.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

using namespace velmorin;

namespace {

// A folder (with something inside, so that it is not simply removed) at `path`.
void putFolderAt(const QString& path) {
  ASSERT_TRUE(QDir().mkpath(path + QStringLiteral("/inside")));
}

bool keptAside(const QString& path) { return QFileInfo(path + QStringLiteral(".damaged")).isDir(); }

TEST(HostileStores, AFolderInPlaceOfAFileIsMovedAsideAndTheStoreWorks) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());

  {
    SCOPED_TRACE("preference file");
    const QString folder = dir.filePath(QStringLiteral("prefs"));
    putFolderAt(PreferenceStore::filePathIn(folder));
    const std::shared_ptr<PreferenceStore> store = test::await(loadSharedPreferences(folder));
    ASSERT_TRUE(store);
    EXPECT_TRUE(test::await(store->setString(QStringLiteral("k"), QStringLiteral("v"))));
    EXPECT_EQ(store->getString(QStringLiteral("k")), QStringLiteral("v"));
    EXPECT_TRUE(keptAside(PreferenceStore::filePathIn(folder)));
  }

  const QString storePath = dir.filePath(QStringLiteral("secure/store.bin"));
  const QString keyPath = dir.filePath(QStringLiteral("keys/k.key"));
  const std::vector<std::pair<const char*, QString>> secureCases = {{"secure store", storePath},
                                                                    {"key file", keyPath}};
  for (const auto& [name, path] : secureCases) {
    SCOPED_TRACE(name);
    QDir(dir.filePath(QStringLiteral("secure"))).removeRecursively();
    QDir(dir.filePath(QStringLiteral("keys"))).removeRecursively();
    SecureStorage store(storePath, DataProtector(keyPath, settings::kDpapiEntropy));
    store.write(QStringLiteral("a"), QStringLiteral("1"));  // a working store and key first
    QFile::remove(path);
    putFolderAt(path);
    EXPECT_NO_THROW(EXPECT_EQ(store.read(QStringLiteral("a")), std::nullopt));
    EXPECT_NO_THROW(store.write(QStringLiteral("b"), QStringLiteral("2")));
    EXPECT_EQ(store.read(QStringLiteral("b")), QStringLiteral("2"));
    EXPECT_TRUE(keptAside(path));
  }

  {
    SCOPED_TRACE("cookie entry");
    const auto cookies = EncryptedCookieStorage::forMasterKey(dir.filePath(QStringLiteral("auth")),
                                                              QByteArray(32, '\x05'));
    cookies->init();
    const QString entry = cookies->fileFor(QStringLiteral("session"));
    putFolderAt(entry);
    EXPECT_EQ(cookies->read(QStringLiteral("session")), std::nullopt);
    EXPECT_TRUE(keptAside(entry));
    cookies->write(QStringLiteral("session"), QStringLiteral("value"));
    EXPECT_EQ(cookies->read(QStringLiteral("session")), QStringLiteral("value"));
    // Also when the folder appears between runs and the first touch is a write.
    QFile::remove(entry);
    QDir(entry + QStringLiteral(".damaged")).removeRecursively();
    putFolderAt(entry);
    cookies->write(QStringLiteral("session"), QStringLiteral("again"));
    EXPECT_EQ(cookies->read(QStringLiteral("session")), QStringLiteral("again"));
  }
}

// Staged copies that writes cut off by a kill left (15 after 200 kills were seen in the auth
// folder) are removed at start in every store folder, and with them the engine's working files
// (server credentials in the clear); the client's own files and a staged copy of this run stay.
TEST(HostileStores, AStartRemovesWhatKilledRunsLeft) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString data = dir.filePath(QStringLiteral("data"));
  const QString temp = dir.filePath(QStringLiteral("tmp"));
  const auto put = [](const QString& path, bool old) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
    file.flush();  // before the time is set: a later write would set it again
    if (old)
      file.setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                       QFileDevice::FileModificationTime);
  };
  const QStringList stale = {data + QStringLiteral("/auth/0a1b2c.kmr.Ab12Cd"),
                             data + QStringLiteral("/auth/master.key.zZ9yY8"),
                             data + QStringLiteral("/preferences.json.q1W2e3"),
                             data + QStringLiteral("/system_proxy.json.AAAAAA"),
                             temp + QStringLiteral("/temp_config.json.b4N5m6")};
  const QStringList kept = {data + QStringLiteral("/auth/0a1b2c.kmr"),
                            data + QStringLiteral("/box.log"),
                            data + QStringLiteral("/notes.abcdef"),  // no staged copy's name
                            data + QStringLiteral("/rule-sets/geoip-xx.srs")};
  for (const QString& path : stale) put(path, true);
  for (const QString& path : kept) put(path, true);
  const QString thisRun = data + QStringLiteral("/auth/0a1b2c.kmr.Zx81Qa");
  put(thisRun, false);
  const Directories dirs = loadDirectories({data, temp});
  for (const QString& path : stale) EXPECT_FALSE(QFile::exists(path)) << path.toStdString();
  for (const QString& path : kept) EXPECT_TRUE(QFile::exists(path)) << path.toStdString();
  EXPECT_TRUE(QFile::exists(thisRun)) << "a write of this run was taken away";

  for (const char* name : {"temp_config.json", "temp_config_full.json"})
    put(dirs.tempDir.filePath(QLatin1String(name)), true);
  removeEngineWorkingFiles(dirs.tempDir);
  EXPECT_TRUE(dirs.tempDir.entryList(QDir::Files).isEmpty())
      << dirs.tempDir.entryList().join(' ').toStdString();
}

// SIGTERM, SIGINT and SIGHUP reach the quit road on the event loop, not inside the handler.
TEST(HostileSignals, TerminationSignalsTakeTheQuitRoadOnTheEventLoop) {
  for (const int sig : QuitSignals::handled()) {
    SCOPED_TRACE(sig);
    QList<int> quits;
    QuitSignals signals([&](int s) { quits << s; });
    ASSERT_EQ(::raise(sig), 0);
    EXPECT_TRUE(quits.isEmpty()) << "the road ran inside the signal handler";
    ASSERT_TRUE(test::waitUntil([&] { return !quits.isEmpty(); }));
    EXPECT_EQ(quits, QList<int>{sig});
  }
}

}  // namespace
