#include "core/platform/data_protector.h"

#include "build_settings.h"
#include "core/directories/private_files.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

namespace velmorin {

namespace {

constexpr char kFormat = 1;
constexpr int kKeySize = 32;
constexpr int kNonceSize = 12;
constexpr int kTagSize = 16;
// More than any key file holds: a sealed key is a few hundred bytes.
constexpr qint64 kKeyFileLimit = 64 * 1024;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

const unsigned char* bytesOf(const QByteArray& a) {
  return reinterpret_cast<const unsigned char*>(a.constData());
}
unsigned char* bytesOf(QByteArray& a) { return reinterpret_cast<unsigned char*>(a.data()); }

// Associated data: the format byte and the entropy.
QByteArray associatedData(const QByteArray& entropy) { return QByteArray(1, kFormat) + entropy; }

std::optional<QByteArray> seal(const QByteArray& key, const QByteArray& entropy,
                               const QByteArray& plain) {
  QByteArray nonce(kNonceSize, '\0');
  if (RAND_bytes(bytesOf(nonce), kNonceSize) != 1) return std::nullopt;
  CipherContext ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  const QByteArray aad = associatedData(entropy);
  QByteArray cipher(plain.size(), '\0');
  QByteArray tag(kTagSize, '\0');
  int length = 0;
  if (!ctx ||
      EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, bytesOf(key), bytesOf(nonce)) !=
          1 ||
      EVP_EncryptUpdate(ctx.get(), nullptr, &length, bytesOf(aad), int(aad.size())) != 1) {
    return std::nullopt;
  }
  if (!plain.isEmpty() && EVP_EncryptUpdate(ctx.get(), bytesOf(cipher), &length, bytesOf(plain),
                                            int(plain.size())) != 1) {
    return std::nullopt;
  }
  if (EVP_EncryptFinal_ex(ctx.get(), nullptr, &length) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, tag.data()) != 1) {
    return std::nullopt;
  }
  return QByteArray(1, kFormat) + nonce + cipher + tag;
}

std::optional<QByteArray> open(const QByteArray& key, const QByteArray& entropy,
                               const QByteArray& sealed) {
  if (sealed.size() < 1 + kNonceSize + kTagSize || sealed.at(0) != kFormat) return std::nullopt;
  const QByteArray nonce = sealed.mid(1, kNonceSize);
  const QByteArray cipher = sealed.mid(1 + kNonceSize, sealed.size() - 1 - kNonceSize - kTagSize);
  QByteArray tag = sealed.right(kTagSize);
  const QByteArray aad = associatedData(entropy);
  CipherContext ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  QByteArray plain(cipher.size(), '\0');
  int length = 0;
  if (!ctx ||
      EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, bytesOf(key), bytesOf(nonce)) !=
          1 ||
      EVP_DecryptUpdate(ctx.get(), nullptr, &length, bytesOf(aad), int(aad.size())) != 1) {
    return std::nullopt;
  }
  if (!cipher.isEmpty() && EVP_DecryptUpdate(ctx.get(), bytesOf(plain), &length, bytesOf(cipher),
                                             int(cipher.size())) != 1) {
    return std::nullopt;
  }
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), nullptr, &length) != 1) {
    return std::nullopt;  // wrong key, wrong entropy or damaged bytes
  }
  return plain;
}

}  // namespace

DataProtector::DataProtector(QString keyFile, QByteArray entropy)
    : keyFile_(std::move(keyFile)),
      entropy_(std::move(entropy)),
      seal_(platformKeySeal(entropy_)) {}

DataProtector::DataProtector(QString keyFile, QByteArray entropy, std::optional<KeySeal> seal)
    : keyFile_(std::move(keyFile)), entropy_(std::move(entropy)), seal_(std::move(seal)) {}

DataProtector DataProtector::forCurrentUser() {
  return DataProtector(standardKeyFile(), QByteArray(settings::kDpapiEntropy));
}

QString DataProtector::standardKeyFile() {
  return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) +
         QStringLiteral("/keys/data-protection.key");
}

std::optional<QByteArray> DataProtector::readKey() const {
  QFile file(keyFile_);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  const QByteArray stored = file.read(kKeyFileLimit);
  file.close();
  if (!seal_) {
    if (stored.size() != kKeySize) return std::nullopt;
    return stored;
  }
  // A sealed key is never as short as a bare one.
  if (stored.size() == kKeySize) {
    // The bare key of an earlier version: the sealed key takes its place in one step. When that
    // cannot be done now, the bare key serves and the next use tries again.
    if (const auto sealed = seal_->seal(stored)) {
      try {
        writePrivateFileAtomically(keyFile_, *sealed);
      } catch (const PrivateFileError&) {
      }
    }
    return stored;
  }
  auto key = seal_->open(stored);
  if (!key || key->size() != kKeySize) return std::nullopt;
  return key;
}

std::optional<QByteArray> DataProtector::readOrCreateKey() const {
  if (auto key = readKey()) return key;
  if (QFileInfo::exists(keyFile_)) return std::nullopt;  // damaged or unreadable: never replaced
  QByteArray key(kKeySize, '\0');
  if (RAND_bytes(bytesOf(key), kKeySize) != 1) return std::nullopt;
  // On the disk in full before it appears under its name: a concurrent start sees either no key
  // or the whole key (the first one to make it wins), and a power loss leaves no empty key.
  const auto stored = seal_ ? seal_->seal(key) : std::optional<QByteArray>(key);
  if (!stored) return std::nullopt;
  try {
    ensurePrivateDirectory(QFileInfo(keyFile_).absolutePath());
    createPrivateFileOnce(keyFile_, *stored);
  } catch (const PrivateFileError&) {
    return std::nullopt;
  }
  return readKey();
}

bool DataProtector::keyIsDamaged() const {
  QFile file(keyFile_);
  return file.open(QIODevice::ReadOnly) && !readKey();
}

std::optional<QByteArray> DataProtector::protect(const QByteArray& bytes) const {
  const auto key = readOrCreateKey();
  if (!key) return std::nullopt;
  return seal(*key, entropy_, bytes);
}

std::optional<QByteArray> DataProtector::unprotect(const QByteArray& protectedBytes) const {
  const auto key = readKey();
  if (!key) return std::nullopt;
  return open(*key, entropy_, protectedBytes);
}

std::optional<QByteArray> WindowsDpapi::protect(const QByteArray& bytes) {
  return protectWith(bytes, QByteArray(settings::kDpapiEntropy));
}

std::optional<QByteArray> WindowsDpapi::unprotect(const QByteArray& protectedBytes) {
  return unprotectWith(protectedBytes, QByteArray(settings::kDpapiEntropy));
}

}  // namespace velmorin
