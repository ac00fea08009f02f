#pragma once

#include <QByteArray>
#include <QString>

namespace velmorin {

/// Encrypts the configuration copy kept as "config.json": AES-256 in counter mode over the
/// PKCS7-padded UTF-8 text, under the build's configuration key, with a fresh random
/// initialisation vector for every call. The vector is not part of the answer.
class EncryptionService {
 public:
  /// Uses the build setting kConfigEncryptionKey.
  EncryptionService();
  /// `key` must be 32 bytes (std::invalid_argument otherwise).
  explicit EncryptionService(QByteArray key);

  /// The Base64 text (standard alphabet, "=" padding, one line) of the ciphertext, whose length
  /// is the padded length: "" gives 24 characters, 16 bytes give 44. Throws std::runtime_error
  /// when the cipher or the random source fails.
  QString encrypt(const QString& plainText) const;

 private:
  QByteArray key_;
};

}  // namespace velmorin
