#include "core/platform/data_protector.h"

#include "build_settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velmorin {
namespace {

QByteArray randomBytes(int n) {
  QByteArray bytes(n, '\0');
  for (char& c : bytes) c = static_cast<char>(QRandomGenerator::global()->bounded(256));
  return bytes;
}

class FoundationDataProtection : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir.isValid()); }
  QString keyFile(const QString& user = QStringLiteral("me")) const {
    return dir.filePath(user + QStringLiteral("/keys/data-protection.key"));
  }
  DataProtector protector(const QString& user = QStringLiteral("me"),
                          const QByteArray& entropy = settings::kDpapiEntropy) const {
    return DataProtector(keyFile(user), entropy);
  }

  QTemporaryDir dir;
};

TEST_F(FoundationDataProtection, RoundTripsAnyInput) {
  const QByteArray inputs[] = {QByteArray(),
                               QByteArray("k"),
                               QByteArray("a\0b\0", 4),
                               QByteArray("a secret that must not show in the clear"),
                               randomBytes(32),
                               randomBytes(1 << 20)};
  const DataProtector p = protector();
  for (const QByteArray& input : inputs) {
    const auto sealed = p.protect(input);
    ASSERT_TRUE(sealed.has_value()) << input.size();
    EXPECT_EQ(p.unprotect(*sealed), input) << input.size();
    if (input.size() > 4) {
      EXPECT_FALSE(sealed->contains(input));
    }
    EXPECT_NE(p.protect(input), sealed);  // a fresh nonce every time
  }
}

TEST_F(FoundationDataProtection, RefusesAnotherUserAnotherEntropyAndDamagedBytes) {
  const QByteArray secret = randomBytes(32);
  const QByteArray sealed = *protector().protect(secret);
  ASSERT_TRUE(protector(QStringLiteral("other")).protect("x").has_value());  // other user's key

  EXPECT_EQ(protector(QStringLiteral("other")).unprotect(sealed), std::nullopt);
  EXPECT_EQ(protector(QStringLiteral("me"), "velmorin-dpapi-2027").unprotect(sealed), std::nullopt);

  const DataProtector p = protector();
  for (int at : {0, 1, 12, 13, int(sealed.size()) - 1}) {  // format, nonce, text, tag
    QByteArray damaged = sealed;
    damaged[at] = static_cast<char>(damaged[at] ^ 0x01);
    EXPECT_EQ(p.unprotect(damaged), std::nullopt) << "byte " << at;
  }
  EXPECT_EQ(p.unprotect(sealed.left(sealed.size() - 1)), std::nullopt);
  EXPECT_EQ(p.unprotect(QByteArray()), std::nullopt);
  EXPECT_EQ(p.unprotect(sealed + "x"), std::nullopt);
  EXPECT_EQ(p.unprotect(sealed), secret);  // the original still opens
}

TEST_F(FoundationDataProtection, KeyIsPrivateAndOnlyMadeWhenProtecting) {
  EXPECT_EQ(protector().unprotect(QByteArray(64, 'x')), std::nullopt);
  EXPECT_FALSE(QFileInfo::exists(keyFile()));

  ASSERT_TRUE(protector().protect("x").has_value());
  const QFileInfo key(keyFile());
  EXPECT_EQ(key.size(), 32);
  EXPECT_EQ(QFile::permissions(key.filePath()) & 0x0077, 0);  // no group or other bits
  EXPECT_EQ(QFile::permissions(key.filePath()), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                    QFileDevice::ReadUser | QFileDevice::WriteUser);
  EXPECT_EQ(QFile::permissions(key.absolutePath()) & 0x0077, 0);

  // A damaged key is never replaced (that would lose everything protected with it).
  {
    QFile file(keyFile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("short");
  }
  EXPECT_EQ(protector().protect("x"), std::nullopt);
  QFile file(keyFile());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), QByteArray("short"));
}

// A seal of the test's own that refuses another "user": the key file holds its sealed form.
KeySeal fakeSeal(const QByteArray& user) {
  return {.seal = [user](const QByteArray& key) -> std::optional<QByteArray> {
            return "sealed for " + user + ":" + key.toHex();
          },
          .open = [user](const QByteArray& sealed) -> std::optional<QByteArray> {
            const QByteArray prefix = "sealed for " + user + ":";
            if (!sealed.startsWith(prefix)) return std::nullopt;
            return QByteArray::fromHex(sealed.mid(prefix.size()));
          }};
}

TEST_F(FoundationDataProtection, ABareKeyIsSealedInItsPlaceAndWhatItProtectedStillOpens) {
  const auto read = [&] {
    QFile file(keyFile());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  };
  // An earlier version kept the bare key.
  const QByteArray secret = randomBytes(100);
  const QByteArray sealed =
      *DataProtector(keyFile(), settings::kDpapiEntropy, std::nullopt).protect(secret);
  const QByteArray bareKey = read();
  ASSERT_EQ(bareKey.size(), 32);

  const DataProtector withSeal(keyFile(), settings::kDpapiEntropy, fakeSeal("me"));
  EXPECT_EQ(withSeal.unprotect(sealed), secret);
  EXPECT_EQ(read(), "sealed for me:" + bareKey.toHex());  // the bare key is gone from the disk
  EXPECT_FALSE(withSeal.keyIsDamaged());
  EXPECT_EQ(withSeal.unprotect(sealed), secret);  // and opens from its sealed form
  EXPECT_EQ(withSeal.unprotect(*withSeal.protect("new")), "new");

  // A sealed key the seal refuses (another user's, a copied profile) opens nothing and counts as
  // damaged; it is never replaced.
  const DataProtector otherUser(keyFile(), settings::kDpapiEntropy, fakeSeal("other"));
  EXPECT_EQ(otherUser.unprotect(sealed), std::nullopt);
  EXPECT_EQ(otherUser.protect("x"), std::nullopt);
  EXPECT_TRUE(otherUser.keyIsDamaged());
  EXPECT_EQ(read(), "sealed for me:" + bareKey.toHex());

  // A new key is made sealed.
  const DataProtector fresh(keyFile(QStringLiteral("new")), settings::kDpapiEntropy,
                            fakeSeal("me"));
  ASSERT_TRUE(fresh.protect("x").has_value());
  QFile made(keyFile(QStringLiteral("new")));
  ASSERT_TRUE(made.open(QIODevice::ReadOnly));
  EXPECT_TRUE(made.readAll().startsWith("sealed for me:"));
}

TEST_F(FoundationDataProtection, CurrentUsersProtectionRoundTrips) {
  const QByteArray masterKey = randomBytes(32);
  const auto sealed = WindowsDpapi::protect(masterKey);
  ASSERT_TRUE(sealed.has_value());
  EXPECT_EQ(WindowsDpapi::unprotect(*sealed), masterKey);
  EXPECT_EQ(WindowsDpapi::unprotect(sealed->left(20)), std::nullopt);
  EXPECT_EQ(WindowsDpapi::protect(QByteArray()).has_value(), true);
  // Another entropy neither opens the build's blob nor has its own opened by the build's.
  const QByteArray other("another-entropy-txt");
  EXPECT_EQ(WindowsDpapi::unprotectWith(*sealed, other), std::nullopt);
  const auto sealedOther = WindowsDpapi::protectWith(masterKey, other);
  ASSERT_TRUE(sealedOther.has_value());
  EXPECT_EQ(WindowsDpapi::unprotect(*sealedOther), std::nullopt);
  EXPECT_EQ(WindowsDpapi::unprotectWith(*sealedOther, other), masterKey);
}

}  // namespace
}  // namespace velmorin
