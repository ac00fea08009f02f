#include "features/encrypt/data/encryption_service.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace velmorin {
namespace {

// The ciphertext has the PKCS7-padded length of the UTF-8 text: always a whole extra block.
TEST(ConnectionEncryption, CiphertextHasThePaddedLength) {
  const EncryptionService service;
  const struct {
    QString text;
    int cipherBytes;
    int base64Chars;
  } cases[] = {
      {QString(), 16, 24},
      {QString(15, QLatin1Char('a')), 16, 24},
      {QString(16, QLatin1Char('a')), 32, 44},
      {QString(8, QChar(0x00E9)), 32, 44},  // 8 characters, 16 UTF-8 bytes
  };
  for (const auto& c : cases) {
    const QString out = service.encrypt(c.text);
    EXPECT_EQ(out.size(), c.base64Chars) << c.text.toStdString();
    EXPECT_EQ(
        QByteArray::fromBase64(out.toLatin1(), QByteArray::AbortOnBase64DecodingErrors).size(),
        c.cipherBytes);
    EXPECT_FALSE(out.contains(QLatin1Char('\n')));
  }
}

TEST(ConnectionEncryption, EveryEncryptionDrawsAFreshVector) {
  const EncryptionService service;
  const QString text = QStringLiteral("{\"outbounds\":[]}");
  EXPECT_NE(service.encrypt(text), service.encrypt(text));
  EXPECT_NE(service.encrypt(QString()), service.encrypt(QString()));
}

TEST(ConnectionEncryption, KeyMustBe32Bytes) {
  EXPECT_THROW(EncryptionService(QByteArray(31, 'k')), std::invalid_argument);
  EXPECT_NO_THROW(EncryptionService(QByteArray(32, 'k')));
}

}  // namespace
}  // namespace velmorin
