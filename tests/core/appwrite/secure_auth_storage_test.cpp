// The encrypted auth storage: entry files, the master key's two copies, the import of older plain
// cookie jars, installation into the backend client, and the cookie copy between endpoints.

#include "core/appwrite/secure_auth_storage.h"
#include "core/appwrite/appwrite_cookie_sync.h"
#include "core/logger/log_printers.h"
#include "core/logger/log_root.h"
#include "core/platform/data_protector.h"
#include "core/storage/secure_storage.h"
#include "support/await_task.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace velmorin {
namespace {

using test::await;

struct Recorder : LogPrinter {
  QStringList lines;
  void print(const LogRecord& r) override { lines << r.message; }
};

int modeOf(const QString& path) {
  struct stat info {};
  if (::stat(QFile::encodeName(path).constData(), &info) != 0) return -1;
  return int(info.st_mode & 07777);
}

QByteArray readBytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeBytes(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(bytes);
}

class AuthStorageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp.isValid());
    log_root::set(recorder, LogThreshold::All);
  }
  void TearDown() override {
    log_root::set(nullptr, LogThreshold::Off);
    SecureAuthStorage::uninstall();
  }

  QString path(const QString& name) const { return tmp.filePath(name); }

  AuthStorageLocations locations() {
    AuthStorageLocations l;
    l.authDir = path(QStringLiteral("data/auth"));
    l.legacyRoots = {path(QStringLiteral("documents/cookies")),
                     path(QStringLiteral("data/cookies"))};
    l.secureStore = [this] { return store; };
    l.protect = [this](const QByteArray& b) { return protector.protect(b); };
    l.unprotect = [this](const QByteArray& b) { return protector.unprotect(b); };
    return l;
  }

  std::shared_ptr<EncryptedCookieStorage> storageFor(const QByteArray& masterKey) {
    return EncryptedCookieStorage::forMasterKey(path(QStringLiteral("data/auth")), masterKey);
  }

  QStringList linesWith(const QString& prefix) const { return recorder->lines.filter(prefix); }

  QTemporaryDir tmp;
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
  DataProtector protector{tmp.filePath(QStringLiteral("keys/protection.key")), "test-entropy"};
  std::shared_ptr<SecureStorage> store = std::make_shared<SecureStorage>(
      tmp.filePath(QStringLiteral("secure/store.bin")),
      DataProtector(tmp.filePath(QStringLiteral("keys/store.key")), "store-entropy"));
  const QByteArray keyA = QByteArray(32, 'A');
  const QByteArray keyB = QByteArray(32, 'B');
};

TEST_F(AuthStorageTest, EntriesRoundTripUnderAFreshNonceInPrivateFiles) {
  auto storage = storageFor(keyA);
  const QString value = QStringLiteral("[\"a_session=Ünïcode; Path=/\"]");
  storage->write(QStringLiteral("api.velmorin.test"), value);
  const QString file = storage->fileFor(QStringLiteral("api.velmorin.test"));
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{64}\\.kmr$"))
                  .match(QFileInfo(file).fileName())
                  .hasMatch());
  const QByteArray first = readBytes(file);
  EXPECT_TRUE(first.startsWith("KMR1"));
  EXPECT_EQ(first.size(), 4 + 12 + value.toUtf8().size() + 16);
  EXPECT_FALSE(first.contains("a_session"));
  EXPECT_EQ(storage->read(QStringLiteral("api.velmorin.test")), value);

  storage->write(QStringLiteral("api.velmorin.test"), value);
  EXPECT_NE(readBytes(file).mid(4, 12), first.mid(4, 12)) << "a fresh nonce on every write";
  EXPECT_EQ(storage->read(QStringLiteral("api.velmorin.test")), value);
  EXPECT_EQ(modeOf(file), 0600);
  EXPECT_EQ(modeOf(storage->dir()), 0700);
  EXPECT_EQ(QDir(storage->dir()).entryList(QDir::Files | QDir::Hidden).size(), 1)
      << "no temporary file left beside the entry";

  storage->write(QStringLiteral(".domains"), QString());
  EXPECT_EQ(readBytes(storage->fileFor(QStringLiteral(".domains"))).size(), 32);
  EXPECT_EQ(storage->read(QStringLiteral(".domains")), QString());

  EXPECT_EQ(storageFor(keyA)->read(QStringLiteral("api.velmorin.test")), value)
      << "the same master key reads the entries of an earlier run";
  storage->remove(QStringLiteral("api.velmorin.test"));
  EXPECT_FALSE(QFileInfo::exists(file));
  EXPECT_EQ(storage->read(QStringLiteral("api.velmorin.test")), std::nullopt);
  storage->remove(QStringLiteral("api.velmorin.test"));  // absent: nothing happens

  // A write that cannot be done (a file in the storage folder's place) never throws into the
  // jar. (A folder in an entry's place is moved aside: tests/hostile.)
  ASSERT_TRUE(QDir(storage->dir()).removeRecursively());
  QFile blocker(storage->dir());
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  recorder->lines.clear();
  storage->write(QStringLiteral("api.velmorin.test"), value);
  EXPECT_EQ(linesWith(QStringLiteral("[SecureAuth] Auth entry write failed: ")).size(), 1);
}

TEST_F(AuthStorageTest, UnreadableFilesGiveNothingAndOnlyUndecryptableOnesAreDeleted) {
  auto storage = storageFor(keyA);
  storage->write(QStringLiteral("host"), QStringLiteral("cookie"));
  const QByteArray good = readBytes(storage->fileFor(QStringLiteral("host")));
  QByteArray badTag = good;
  badTag[badTag.size() - 1] = char(badTag.back() ^ 1);
  struct Case {
    const char* name;
    QByteArray bytes;
    bool kept;
    const char* warning;
  };
  const Case cases[] = {
      {"31 bytes", good.left(31), true, nullptr},
      {"another magic", QByteArray("KMR2") + good.mid(4), true, nullptr},
      {"a damaged tag", badTag, false,
       "[SecureAuth] Unreadable auth entry dropped: AuthTagMismatch"},
      {"a damaged ciphertext", good.left(16) + char(good.at(16) ^ 0x40) + good.mid(17), false,
       "[SecureAuth] Unreadable auth entry dropped: AuthTagMismatch"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    recorder->lines.clear();
    const QString file = storage->fileFor(QStringLiteral("host"));
    writeBytes(file, c.bytes);
    EXPECT_EQ(storage->read(QStringLiteral("host")), std::nullopt);
    EXPECT_EQ(QFileInfo::exists(file), c.kept);
    EXPECT_EQ(linesWith(QStringLiteral("[SecureAuth]")),
              c.warning ? QStringList{QString::fromUtf8(c.warning)} : QStringList());
  }

  storageFor(keyB)->write(QStringLiteral("host"), QStringLiteral("cookie"));
  EXPECT_EQ(storage->read(QStringLiteral("host")), std::nullopt) << "written under another key";
  EXPECT_FALSE(QFileInfo::exists(storage->fileFor(QStringLiteral("host"))));
}

TEST_F(AuthStorageTest, TheMasterKeyComesFromEitherCopyAndBothAreRewritten) {
  const QString keyFile = path(QStringLiteral("data/auth/master.key"));
  struct Case {
    const char* name;
    std::optional<QString> stored;       // the secure store's text
    bool keyFileOfA;                     // "master.key" protects key A
    std::optional<QByteArray> expected;  // nothing: a new key
    const char* warning;
  };
  const Case cases[] = {
      {"the store's key wins", QString::fromLatin1(keyA.toBase64()), false, keyA, nullptr},
      {"a 16-byte key in the store is ignored", QString::fromLatin1(QByteArray(16, 'x').toBase64()),
       true, keyA, nullptr},
      {"an empty store takes the file's key", std::nullopt, true, keyA, nullptr},
      {"text that is not Base64", QStringLiteral("not*base64!"), true, keyA,
       "[SecureAuth] Secure storage read failed: "},
      {"neither copy: a new key", QString::fromLatin1(QByteArray(16, 'x').toBase64()), false,
       std::nullopt, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    recorder->lines.clear();
    store->deleteAll();
    QFile::remove(keyFile);
    if (c.stored) store->write(QStringLiteral("auth_master_key_v1"), *c.stored);
    if (c.keyFileOfA) writeBytes(keyFile, *protector.protect(keyA));

    const QByteArray key = SecureAuthStorage::obtainMasterKey(locations());
    ASSERT_EQ(key.size(), 32);
    if (c.expected) {
      EXPECT_EQ(key, *c.expected);
    } else {
      EXPECT_NE(key, keyA);
    }
    EXPECT_EQ(store->read(QStringLiteral("auth_master_key_v1")),
              QString::fromLatin1(key.toBase64()));
    EXPECT_EQ(protector.unprotect(readBytes(keyFile)), key);
    EXPECT_EQ(modeOf(keyFile), 0600);
    if (c.warning) {
      EXPECT_EQ(linesWith(QString::fromUtf8(c.warning)).size(), 1);
    } else {
      EXPECT_TRUE(linesWith(QStringLiteral("failed")).isEmpty())
          << recorder->lines.join('\n').toStdString();
    }
  }
  EXPECT_EQ(SecureAuthStorage::obtainMasterKey(locations()),
            SecureAuthStorage::obtainMasterKey(locations()))
      << "a new key is kept for the next start";
}

TEST_F(AuthStorageTest, InstallPutsTheStorageUnderEveryNewBackendClient) {
  EXPECT_EQ(AppwriteCookieSettings::storageForNewClient(), nullptr);
  await(SecureAuthStorage::install(locations()));
  ASSERT_NE(SecureAuthStorage::installed(), nullptr);
  EXPECT_EQ(AppwriteCookieSettings::storageForNewClient(), SecureAuthStorage::installed());
  EXPECT_EQ(modeOf(path(QStringLiteral("data/auth"))), 0700);
  EXPECT_EQ(linesWith(QStringLiteral("[SecureAuth]")),
            QStringList{QStringLiteral("[SecureAuth] Encrypted auth storage installed")});
}

TEST_F(AuthStorageTest, AFailedInstallLeavesTheClientsInMemory) {
  writeBytes(path(QStringLiteral("data")), "a file where the folder should be");
  await(SecureAuthStorage::install(locations()));
  EXPECT_EQ(SecureAuthStorage::installed(), nullptr);
  EXPECT_EQ(AppwriteCookieSettings::storageForNewClient(), nullptr);
  EXPECT_EQ(linesWith(QStringLiteral("[SecureAuth] Install failed")).size(), 1);
}

// A storage that refuses to keep one key.
class RefusingStorage final : public CookieStorage {
 public:
  RefusingStorage(std::shared_ptr<CookieStorage> inner, QString refused)
      : inner_(std::move(inner)), refused_(std::move(refused)) {}
  std::optional<QString> read(const QString& key) override { return inner_->read(key); }
  void write(const QString& key, const QString& value) override {
    if (key == refused_) throw std::runtime_error("disk full");
    inner_->write(key, value);
  }
  void remove(const QString& key) override { inner_->remove(key); }
  QStringList list() override { return inner_->list(); }

 private:
  std::shared_ptr<CookieStorage> inner_;
  QString refused_;
};

class AuthStorageMigrationTest : public AuthStorageTest {
 protected:
  void SetUp() override {
    AuthStorageTest::SetUp();
    // An older jar in a subfolder of the documents' "cookies", beside a file of the user's.
    writeBytes(jar(QStringLiteral(".index")), R"(["a.test","b.test"])");
    writeBytes(jar(QStringLiteral("a.test")), "legacy-a");
    writeBytes(jar(QStringLiteral("b.test")), "legacy-b");
    writeBytes(jar(QStringLiteral(".domains")), "");
    writeBytes(path(QStringLiteral("documents/cookies/notes.txt")), "the user's own file");
    writeBytes(path(QStringLiteral("documents/cookies/other/readme")), "no jar here");
    storage = storageFor(keyA);
    storage->write(QStringLiteral(".index"), QStringLiteral(R"(["b.test","c.test"])"));
    storage->write(QStringLiteral("b.test"), QStringLiteral("encrypted-b"));
  }
  QString jar(const QString& name) const {
    return path(QStringLiteral("documents/cookies/ie_ps/") + name);
  }
  std::shared_ptr<EncryptedCookieStorage> storage;
};

TEST_F(AuthStorageMigrationTest, ImportsOnceMergesTheIndexAndRemovesOnlyTheJar) {
  SecureAuthStorage::migrateLegacyCookies(*storage, locations().legacyRoots);
  EXPECT_EQ(storage->read(QStringLiteral(".index")),
            QStringLiteral(R"(["b.test","c.test","a.test"])"));
  EXPECT_EQ(storage->read(QStringLiteral("a.test")), QStringLiteral("legacy-a"));
  EXPECT_EQ(storage->read(QStringLiteral("b.test")), QStringLiteral("encrypted-b"))
      << "an existing encrypted entry wins";
  EXPECT_EQ(storage->read(QStringLiteral(".domains")), std::nullopt) << "empty: skipped";
  EXPECT_EQ(
      linesWith(QStringLiteral("[SecureAuth]")),
      QStringList{QStringLiteral("[SecureAuth] Migrated 3 legacy auth entries, sources removed")});
  EXPECT_FALSE(QFileInfo::exists(jar(QString())));
  EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("documents/cookies/notes.txt"))));
  EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("documents/cookies/other/readme"))));

  recorder->lines.clear();
  SecureAuthStorage::migrateLegacyCookies(*storage, locations().legacyRoots);
  EXPECT_TRUE(recorder->lines.isEmpty()) << "nothing left to import";
}

TEST_F(AuthStorageMigrationTest, AJarInTheRootIsImportedAndTheEmptyRootRemoved) {
  writeBytes(path(QStringLiteral("data/cookies/.index")), R"(["d.test"])");
  writeBytes(path(QStringLiteral("data/cookies/d.test")), "legacy-d");
  SecureAuthStorage::migrateLegacyCookies(*storage, locations().legacyRoots);
  EXPECT_EQ(storage->read(QStringLiteral(".index")),
            QStringLiteral(R"(["b.test","c.test","a.test","d.test"])"));
  EXPECT_EQ(storage->read(QStringLiteral("d.test")), QStringLiteral("legacy-d"));
  EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("data/cookies"))));
}

TEST_F(AuthStorageMigrationTest, AFailedEntryKeepsEveryLegacyJarForTheNextStart) {
  RefusingStorage refusing(storage, QStringLiteral("a.test"));
  SecureAuthStorage::migrateLegacyCookies(refusing, locations().legacyRoots);
  EXPECT_EQ(linesWith(QStringLiteral("Legacy entry import failed")).size(), 1);
  EXPECT_EQ(
      linesWith(QStringLiteral("Migration incomplete")),
      QStringList{QStringLiteral(
          "[SecureAuth] Migration incomplete (2 ok, 1 failed) — legacy dirs kept for retry")});
  EXPECT_EQ(readBytes(jar(QStringLiteral("a.test"))), "legacy-a");
  EXPECT_TRUE(QFileInfo::exists(jar(QStringLiteral(".index"))));
}

TEST_F(AuthStorageTest, FoldersWithoutAJarAreNeverTouched) {
  writeBytes(path(QStringLiteral("documents/cookies/session.txt")), "someone else's cookies");
  auto storage = storageFor(keyA);
  SecureAuthStorage::migrateLegacyCookies(*storage, locations().legacyRoots);
  EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("documents/cookies/session.txt"))));
  EXPECT_EQ(storage->read(QStringLiteral("session.txt")), std::nullopt);
  EXPECT_TRUE(recorder->lines.isEmpty());
}

class AuthStorageSyncTest : public AuthStorageTest {
 protected:
  std::shared_ptr<CookieStorage> storage = std::make_shared<MemoryCookieStorage>();
  void sync(const QStringList& endpoints, const QString& active) {
    await(AppwriteCookieSync::syncToAllServers(storage, endpoints, active));
  }
};

TEST_F(AuthStorageSyncTest, CopiesTheActiveHostEntryToEveryOtherEndpoint) {
  storage->write(QStringLiteral("api.velmorin.test"), QStringLiteral("session-cookies"));
  storage->write(QStringLiteral(".index"), QStringLiteral("{not json"));
  storage->write(QStringLiteral(".domains"), QStringLiteral("domain-cookies"));
  sync({QStringLiteral("https://api.velmorin.test/v1"), QStringLiteral("https://203.0.113.7/v1"),
        QStringLiteral("https://[2001:db8::5]:8443/v1"),
        QStringLiteral("https://cdn.velmorin.test/v1")},
       QStringLiteral("https://api.velmorin.test/v1"));
  for (const char* host : {"203.0.113.7", "2001:db8::5", "cdn.velmorin.test"}) {
    EXPECT_EQ(storage->read(QString::fromLatin1(host)), QStringLiteral("session-cookies")) << host;
  }
  EXPECT_EQ(
      storage->read(QStringLiteral(".index")),
      QStringLiteral(R"(["203.0.113.7","2001:db8::5","cdn.velmorin.test","api.velmorin.test"])"))
      << "an invalid index is replaced by the copied hosts and the source";
  EXPECT_EQ(storage->read(QStringLiteral(".domains")), QStringLiteral("domain-cookies"));
  EXPECT_EQ(linesWith(QStringLiteral("[CookieSync]")),
            QStringList{QStringLiteral("[CookieSync] Done. Synced to 3 servers.")});

  recorder->lines.clear();
  storage->write(QStringLiteral(".index"), QStringLiteral(R"(["old.test","cdn.velmorin.test"])"));
  sync({QStringLiteral("https://cdn.velmorin.test/v1")},
       QStringLiteral("https://api.velmorin.test/v1"));
  EXPECT_EQ(storage->read(QStringLiteral(".index")),
            QStringLiteral(R"(["old.test","cdn.velmorin.test","api.velmorin.test"])"));
}

TEST_F(AuthStorageSyncTest, NothingToCopyLeavesTheJarAsItWas) {
  const QString active = QStringLiteral("https://api.velmorin.test/v1");
  storage->write(QStringLiteral(".index"), QStringLiteral(R"(["x.test"])"));
  sync({QStringLiteral("https://cdn.velmorin.test/v1")}, active);
  EXPECT_EQ(linesWith(QStringLiteral("[CookieSync]")),
            QStringList{QStringLiteral("[CookieSync] Source cookie entry not found")});
  EXPECT_EQ(storage->read(QStringLiteral("cdn.velmorin.test")), std::nullopt);

  recorder->lines.clear();
  storage->write(QStringLiteral("api.velmorin.test"), QStringLiteral("session-cookies"));
  sync({active}, active);
  EXPECT_TRUE(recorder->lines.isEmpty()) << "only the active endpoint itself: nothing copied";
  EXPECT_EQ(storage->read(QStringLiteral(".index")), QStringLiteral(R"(["x.test"])"));

  await(AppwriteCookieSync::syncToAllServers({QStringLiteral("https://cdn.velmorin.test/v1")},
                                             active));
  EXPECT_EQ(linesWith(QStringLiteral("[CookieSync]")),
            QStringList{QStringLiteral("[CookieSync] Secure storage not ready, skipping sync")});
}

}  // namespace
}  // namespace velmorin
