// A folder standing where a store's file should be is moved aside, and the store starts afresh
// instead of failing every read and write.

#include "build_settings.h"
#include "core/appwrite/secure_auth_storage.h"
#include "core/preferences/preference_store.h"
#include "core/preferences/shared_preferences.h"
#include "core/storage/secure_storage.h"
#include "support/await_task.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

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

}  // namespace
