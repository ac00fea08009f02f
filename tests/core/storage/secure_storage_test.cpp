#include "core/storage/secure_storage.h"

#include "build_settings.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velmorin {
namespace {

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

TEST_F(FoundationSecureStorage, AStoreThatCannotBeDecryptedIsReportedAndKept) {
  open().write(QStringLiteral("a"), QStringLiteral("1"));
  const SecureStorage foreign(storeFile(), DataProtector(dir.filePath(QStringLiteral("other.key")),
                                                         settings::kDpapiEntropy));
  EXPECT_THROW(foreign.readAll(), SecureStorageError);

  QByteArray damaged = storedBytes();
  damaged[damaged.size() / 2] = static_cast<char>(damaged[damaged.size() / 2] ^ 0x40);
  {
    QFile file(storeFile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(damaged);
  }
  SecureStorage store = open();
  EXPECT_THROW(store.read(QStringLiteral("a")), SecureStorageError);
  EXPECT_THROW(store.write(QStringLiteral("b"), QStringLiteral("2")), SecureStorageError);
  EXPECT_EQ(storedBytes(), damaged);

  store.deleteAll();  // clearing all data starts a fresh store
  store.write(QStringLiteral("b"), QStringLiteral("2"));
  EXPECT_EQ(store.readAll().size(), 1);
}

}  // namespace
}  // namespace velmorin
