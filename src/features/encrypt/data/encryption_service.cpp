#include "features/encrypt/data/encryption_service.h"

#include "build_settings.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>
#include <stdexcept>

namespace velmorin {
namespace {

constexpr int kKeyBytes = 32;
constexpr int kBlockBytes = 16;

QByteArray pkcs7Padded(QByteArray bytes) {
  const int padding = kBlockBytes - static_cast<int>(bytes.size() % kBlockBytes);
  bytes.append(padding, static_cast<char>(padding));
  return bytes;
}

}  // namespace

EncryptionService::EncryptionService()
    : EncryptionService(QByteArray(settings::kConfigEncryptionKey)) {}

EncryptionService::EncryptionService(QByteArray key) : key_(std::move(key)) {
  if (key_.size() != kKeyBytes)
    throw std::invalid_argument("The configuration key must be 32 bytes long");
}

QString EncryptionService::encrypt(const QString& plainText) const {
  const QByteArray padded = pkcs7Padded(plainText.toUtf8());

  unsigned char iv[kBlockBytes];
  if (RAND_bytes(iv, kBlockBytes) != 1)
    throw std::runtime_error("No random initialisation vector could be drawn");

  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                      &EVP_CIPHER_CTX_free);
  QByteArray cipher(padded.size(), Qt::Uninitialized);
  int written = 0;
  int finalWritten = 0;
  const auto* key = reinterpret_cast<const unsigned char*>(key_.constData());
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_ctr(), nullptr, key, iv) != 1 ||
      EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(cipher.data()), &written,
                        reinterpret_cast<const unsigned char*>(padded.constData()),
                        static_cast<int>(padded.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(cipher.data()) + written,
                          &finalWritten) != 1 ||
      written + finalWritten != padded.size()) {
    throw std::runtime_error("The configuration could not be encrypted");
  }
  return QString::fromLatin1(cipher.toBase64());
}

}  // namespace velmorin
