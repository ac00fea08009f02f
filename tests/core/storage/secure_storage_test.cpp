#include "core/storage/secure_storage.h"

#include "build_settings.h"
#include "core/logger/log_printers.h"
#include "core/logger/log_root.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace velmorin {
namespace {

/// The errors logged while it lives.
class RecordingLog final : public LogPrinter {
 public:
  RecordingLog() : shared_(std::shared_ptr<RecordingLog>(this, [](RecordingLog*) {})) {
    log_root::set(shared_, LogThreshold::All);
  }
  ~RecordingLog() override { log_root::set(nullptr, LogThreshold::All); }
  void print(const LogRecord& record) override {
    if (record.level == LogSeverity::Error) errors_ << record.loggerName + ": " + record.message;
  }
  const QStringList& errors() const { return errors_; }

 private:
  std::shared_ptr<RecordingLog> shared_;
  QStringList errors_;
};

class FoundationSecureStorage : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir.isValid()); }
  SecureStorage open() const {
    return SecureStorage(storeFile(), DataProtector(dir.filePath(QStringLiteral("keys/k.key")),
                                                    settings::kDpapiEntropy));
  }
  QString storeFile() const { return dir.filePath(QStringLiteral("data/secure/store.bin")); }
  QByteArray storedBytes() const {
    QFile file(storeFile());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

  QTemporaryDir dir;
};

TEST_F(FoundationSecureStorage, EntriesPersistAcrossInstances) {
  SecureStorage store = open();
  EXPECT_TRUE(store.readAll().isEmpty());
  EXPECT_EQ(store.read(QStringLiteral("selected_server")), std::nullopt);
  store.write(QStringLiteral("selected_server"), QStringLiteral("{\"id\":\"de-1\"}"));
  store.write(QStringLiteral("last_active_endpoint"), QStringLiteral("https://127.0.0.1:8443"));
  store.write(QStringLiteral("warp-license-key"), QString());
  store.write(QStringLiteral("selected_server"), QStringLiteral("auto"));

  const SecureStorage again = open();
  EXPECT_EQ(again.readAll(),
            (QMap<QString, QString>{
                {QStringLiteral("selected_server"), QStringLiteral("auto")},
                {QStringLiteral("last_active_endpoint"), QStringLiteral("https://127.0.0.1:8443")},
                {QStringLiteral("warp-license-key"), QString()}}));
  EXPECT_EQ(again.read(QStringLiteral("last_active_endpoint")),
            QStringLiteral("https://127.0.0.1:8443"));
}

TEST_F(FoundationSecureStorage, DeleteOneAndDeleteAll) {
  SecureStorage store = open();
  store.write(QStringLiteral("a"), QStringLiteral("1"));
  store.write(QStringLiteral("b"), QStringLiteral("2"));
  store.deleteKey(QStringLiteral("a"));
  store.deleteKey(QStringLiteral("never there"));
  EXPECT_EQ(open().readAll(), (QMap<QString, QString>{{QStringLiteral("b"), QStringLiteral("2")}}));

  store.deleteAll();
  EXPECT_TRUE(open().readAll().isEmpty());
  EXPECT_FALSE(QFileInfo::exists(storeFile()));
  store.deleteAll();  // nothing left: still fine
  store.write(QStringLiteral("c"), QStringLiteral("3"));
  EXPECT_EQ(open().read(QStringLiteral("c")), QStringLiteral("3"));
}

TEST_F(FoundationSecureStorage, FilesAreEncryptedAndUserPrivate) {
  open().write(QStringLiteral("auth_master_key_v1"), QStringLiteral("c2VjcmV0LW1hc3Rlci1rZXk="));
  const QByteArray bytes = storedBytes();
  ASSERT_FALSE(bytes.isEmpty());
  EXPECT_FALSE(bytes.contains("auth_master_key_v1"));
  EXPECT_FALSE(bytes.contains("c2VjcmV0LW1hc3Rlci1rZXk="));

  const auto privateFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                           QFileDevice::ReadUser | QFileDevice::WriteUser;
  const auto privateFolder = privateFile | QFileDevice::ExeOwner | QFileDevice::ExeUser;
  EXPECT_EQ(QFile::permissions(storeFile()), privateFile);
  EXPECT_EQ(QFile::permissions(QFileInfo(storeFile()).absolutePath()), privateFolder);
  EXPECT_EQ(QFile::permissions(dir.filePath(QStringLiteral("keys/k.key"))), privateFile);
  EXPECT_EQ(QFile::permissions(dir.filePath(QStringLiteral("keys"))), privateFolder);
}

// What a power loss or a bad disk leaves: the store (or its key) is kept aside, one error names
// the bad file, and a fresh store takes new values.
TEST_F(FoundationSecureStorage, ADamagedStoreOrKeyIsKeptAsideAndAFreshStoreStarts) {
  const QString keyFile = dir.filePath(QStringLiteral("keys/k.key"));
  const struct {
    const char* name;
    bool keyIsBad;
    std::function<QByteArray(const QByteArray&)> damage;  // of the store's or the key's bytes
  } cases[] = {
      {"store cut to 20 bytes", false, [](const QByteArray& b) { return b.left(20); }},
      {"one byte of the store flipped", false,
       [](const QByteArray& b) {
         QByteArray d = b;
         d[d.size() / 2] = static_cast<char>(d[d.size() / 2] ^ 0x40);
         return d;
       }},
      {"empty store", false, [](const QByteArray&) { return QByteArray(); }},
      {"empty key file", true, [](const QByteArray&) { return QByteArray(); }},
      {"key file cut short", true, [](const QByteArray& b) { return b.left(7); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QDir(dir.path()).removeRecursively();
    QDir().mkpath(dir.path());
    RecordingLog log;
    open().write(QStringLiteral("warp-license-key"), QStringLiteral("old"));
    const QString bad = c.keyIsBad ? keyFile : storeFile();
    QByteArray damaged;
    {
      QFile file(bad);
      ASSERT_TRUE(file.open(QIODevice::ReadWrite));
      damaged = c.damage(file.readAll());
      ASSERT_TRUE(file.resize(0));
      ASSERT_TRUE(file.seek(0));
      file.write(damaged);
    }

    SecureStorage store = open();
    EXPECT_TRUE(store.readAll().isEmpty());
    QFile kept(bad + QStringLiteral(".damaged"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), damaged);
    ASSERT_EQ(log.errors().size(), 1);
    EXPECT_TRUE(log.errors()[0].contains(bad)) << log.errors()[0].toStdString();

    // Values can be saved again, and read by the next handle; nothing more is logged.
    store.write(QStringLiteral("warp-license-key"), QStringLiteral("new"));
    EXPECT_EQ(open().read(QStringLiteral("warp-license-key")), QStringLiteral("new"));
    EXPECT_EQ(log.errors().size(), 1);
  }
}

TEST_F(FoundationSecureStorage, LeftoversOfAnInterruptedWriteAreRemovedAndOthersKept) {
  open().write(QStringLiteral("a"), QStringLiteral("1"));
  const QString keyFile = dir.filePath(QStringLiteral("keys/k.key"));
  const QStringList leftovers{storeFile() + QStringLiteral(".Ab12xZ"),
                              keyFile + QStringLiteral(".q9W3e1")};
  const QStringList others{storeFile() + QStringLiteral(".damaged"),
                           storeFile() + QStringLiteral(".toolong1"),
                           dir.filePath(QStringLiteral("data/secure/other.bin.Ab12xZ"))};
  for (const QString& path : leftovers + others) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  open().removeStaleTemporaries();
  for (const QString& path : leftovers) EXPECT_FALSE(QFileInfo::exists(path)) << path.toStdString();
  for (const QString& path : others) EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
  EXPECT_EQ(open().read(QStringLiteral("a")), QStringLiteral("1"));
}

}  // namespace
}  // namespace velmorin
