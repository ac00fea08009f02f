#include "core/appwrite/secure_auth_storage.h"

#include "core/appwrite/appwrite_cookie_sync.h"
#include "core/directories/known_folders.h"
#include "core/directories/private_files.h"
#include "core/logger/logger.h"
#include "core/model/failure.h"
#include "core/platform/data_protector.h"
#include "core/storage/secure_storage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageAuthenticationCode>
#include <QStringDecoder>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>
#include <stdexcept>

namespace velmorin {

namespace {

constexpr char kMagic[] = "KMR1";
constexpr int kMagicSize = 4;
constexpr int kKeySize = 32;
constexpr int kNonceSize = 12;
constexpr int kTagSize = 16;
constexpr int kMinFileSize = kMagicSize + kNonceSize + kTagSize;
const QString kMasterKeyStoreKey = QStringLiteral("auth_master_key_v1");
const QString kMasterKeyFile = QStringLiteral("master.key");
const QString kIndexKey = QStringLiteral(".index");

// Errors of an entry that cannot be read; the warning names their type.
struct AuthTagMismatch : std::runtime_error {
  AuthTagMismatch() : std::runtime_error("the authentication tag does not verify") {}
};
struct InvalidUtf8 : std::runtime_error {
  InvalidUtf8() : std::runtime_error("the value is not valid UTF-8") {}
};
struct FileReadError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

QByteArray randomBytes(int size) {
  QByteArray bytes(size, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), size) != 1) {
    throw std::runtime_error("the secure random generator failed");
  }
  return bytes;
}

QByteArray hmac(const QByteArray& key, const QByteArray& message) {
  return QMessageAuthenticationCode::hash(message, key, QCryptographicHash::Sha256);
}

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// AES-256-GCM without associated data: ciphertext followed by the tag.
QByteArray encrypt(const QByteArray& key, const QByteArray& nonce, const QByteArray& plain) {
  CipherContext ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  QByteArray out(plain.size() + kTagSize, '\0');
  auto* data = reinterpret_cast<unsigned char*>(out.data());
  int length = 0;
  const bool ok =
      ctx &&
      EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr,
                         reinterpret_cast<const unsigned char*>(key.constData()),
                         reinterpret_cast<const unsigned char*>(nonce.constData())) == 1 &&
      (plain.isEmpty() ||
       EVP_EncryptUpdate(ctx.get(), data, &length,
                         reinterpret_cast<const unsigned char*>(plain.constData()),
                         int(plain.size())) == 1) &&
      EVP_EncryptFinal_ex(ctx.get(), data + plain.size(), &length) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, data + plain.size()) == 1;
  if (!ok) throw std::runtime_error("encryption failed");
  return out;
}

QByteArray decrypt(const QByteArray& key, const QByteArray& nonce, const QByteArray& sealed) {
  const qsizetype size = sealed.size() - kTagSize;
  QByteArray plain(size, '\0');
  QByteArray tag = sealed.right(kTagSize);
  CipherContext ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  int length = 0;
  const bool ok =
      ctx &&
      EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr,
                         reinterpret_cast<const unsigned char*>(key.constData()),
                         reinterpret_cast<const unsigned char*>(nonce.constData())) == 1 &&
      (size == 0 ||
       EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &length,
                         reinterpret_cast<const unsigned char*>(sealed.constData()),
                         int(size)) == 1) &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) == 1 &&
      EVP_DecryptFinal_ex(ctx.get(), nullptr, &length) == 1;
  if (!ok) throw AuthTagMismatch();
  return plain;
}

QString strictUtf8(const QByteArray& bytes) {
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = decoder.decode(bytes);
  if (decoder.hasError()) throw InvalidUtf8();
  return text;
}

const char* typeNameOf(const std::exception& e) {
  if (dynamic_cast<const AuthTagMismatch*>(&e)) return "AuthTagMismatch";
  if (dynamic_cast<const InvalidUtf8*>(&e)) return "InvalidUtf8";
  if (dynamic_cast<const FileReadError*>(&e)) return "FileReadError";
  return "Error";
}

std::shared_ptr<EncryptedCookieStorage>& installedStorage() {
  static std::shared_ptr<EncryptedCookieStorage> storage;
  return storage;
}

const Logger& log() { return Logger::bootstrap(); }

std::optional<QByteArray> readFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  return file.readAll();
}

// The storage's ".index" hosts followed by the legacy ones, each once.
QString mergedIndex(CookieStorage& storage, const QString& legacyText) {
  QStringList hosts = AppwriteCookieSync::indexHosts(storage.read(kIndexKey));
  hosts << AppwriteCookieSync::indexHosts(legacyText);
  hosts.removeDuplicates();
  return AppwriteCookieSync::indexText(hosts);
}

}  // namespace

QStringList SecureAuthStorage::legacyCookieJars(const QStringList& roots) {
  QStringList dirs;
  for (const QString& root : roots) {
    const QDir dir(root);
    if (!dir.exists()) continue;
    if (QFileInfo(dir.filePath(kIndexKey)).isFile()) dirs << dir.absolutePath();
    const QFileInfoList subdirs =
        dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks);
    for (const QFileInfo& sub : subdirs) {
      if (QFileInfo(QDir(sub.absoluteFilePath()).filePath(kIndexKey)).isFile()) {
        dirs << sub.absoluteFilePath();
      }
    }
  }
  return dirs;
}

EncryptedCookieStorage::EncryptedCookieStorage(QString dir, QByteArray nameKey, QByteArray dataKey)
    : dir_(std::move(dir)), nameKey_(std::move(nameKey)), dataKey_(std::move(dataKey)) {}

std::shared_ptr<EncryptedCookieStorage> EncryptedCookieStorage::forMasterKey(
    QString dir, const QByteArray& masterKey) {
  return std::make_shared<EncryptedCookieStorage>(
      std::move(dir), hmac(masterKey, QByteArrayLiteral("zic:jwkf:t6")),
      hmac(masterKey, QByteArrayLiteral("hdy:cvrj:w0")));
}

void EncryptedCookieStorage::init() { ensurePrivateDirectory(dir_); }

QString EncryptedCookieStorage::fileFor(const QString& key) const {
  return QDir(dir_).filePath(QString::fromLatin1(hmac(nameKey_, key.toUtf8()).toHex()) +
                             QStringLiteral(".kmr"));
}

std::optional<QString> EncryptedCookieStorage::read(const QString& key) {
  const QString path = fileFor(key);
  if (!QFileInfo::exists(path)) return std::nullopt;
  if (QFileInfo(path).isDir()) {
    // Never an entry, and in the way of every later write: aside with it.
    const std::optional<QString> kept = keepDamagedFile(path);
    log().warning(
        QStringLiteral("[SecureAuth] A folder stood in place of an auth entry; kept as ") +
        kept.value_or(QStringLiteral("(could not move it)")));
    return std::nullopt;
  }
  try {
    const auto bytes = readFile(path);
    if (!bytes) throw FileReadError("cannot read " + path.toStdString());
    if (bytes->size() < kMinFileSize || !bytes->startsWith(kMagic)) return std::nullopt;
    return strictUtf8(
        decrypt(dataKey_, bytes->mid(kMagicSize, kNonceSize), bytes->mid(kMagicSize + kNonceSize)));
  } catch (const std::exception& e) {
    log().warning(QStringLiteral("[SecureAuth] Unreadable auth entry dropped: ") +
                  QString::fromLatin1(typeNameOf(e)));
    QFile::remove(path);
    return std::nullopt;
  }
}

void EncryptedCookieStorage::write(const QString& key, const QString& value) {
  // The cookie jar writes from inside the network stack, where nothing may throw: a failed write
  // is logged and the earlier entry stays.
  try {
    const QByteArray nonce = randomBytes(kNonceSize);
    const QByteArray sealed = encrypt(dataKey_, nonce, value.toUtf8());
    init();
    const QString path = fileFor(key);
    if (QFileInfo(path).isDir()) keepDamagedFile(path);
    writePrivateFileAtomically(path, QByteArray(kMagic, kMagicSize) + nonce + sealed);
  } catch (...) {
    log().warning(
        QStringLiteral("[SecureAuth] Auth entry write failed: ") + AnyError::current().toString(),
        AnyError::current());
  }
}

void EncryptedCookieStorage::remove(const QString& key) { QFile::remove(fileFor(key)); }

QStringList EncryptedCookieStorage::list() { return {}; }

AuthStorageLocations AuthStorageLocations::standard() {
  const QString appData = knownFolderPath(KnownFolder::appData);
  AuthStorageLocations locations;
  locations.authDir = appData + QStringLiteral("/auth");
  locations.legacyRoots = {knownFolderPath(KnownFolder::documents) + QStringLiteral("/cookies"),
                           appData + QStringLiteral("/cookies")};
  locations.secureStore = [] {
    return std::make_shared<SecureStorage>(SecureStorage::forCurrentUser());
  };
  locations.protect = &WindowsDpapi::protect;
  locations.unprotect = &WindowsDpapi::unprotect;
  return locations;
}

QCoro::Task<> SecureAuthStorage::install() { return install(AuthStorageLocations::standard()); }

QCoro::Task<> SecureAuthStorage::install(AuthStorageLocations locations) {
  try {
    ensurePrivateDirectory(locations.authDir);
    const QByteArray masterKey = obtainMasterKey(locations);
    auto storage = EncryptedCookieStorage::forMasterKey(locations.authDir, masterKey);
    storage->init();
    installedStorage() = storage;
    const QString dir = locations.authDir;
    AppwriteCookieSettings::setCookieDirOverride([dir] { return dir; });
    AppwriteCookieSettings::setCookieStorageFactory(
        [storage](const QString&) -> std::shared_ptr<CookieStorage> { return storage; });
    log().info(QStringLiteral("[SecureAuth] Encrypted auth storage installed"));
    migrateLegacyCookies(*storage, locations.legacyRoots);
  } catch (...) {
    log().warning(QStringLiteral("[SecureAuth] Install failed"), AnyError::current(),
                  StackTrace::current());
  }
  co_return;
}

QCoro::Task<QString> SecureAuthStorage::authDir() {
  co_return AuthStorageLocations::standard().authDir;
}

std::shared_ptr<EncryptedCookieStorage> SecureAuthStorage::installed() {
  return installedStorage();
}

void SecureAuthStorage::uninstall() {
  installedStorage().reset();
  AppwriteCookieSettings::reset();
}

QByteArray SecureAuthStorage::obtainMasterKey(const AuthStorageLocations& locations) {
  const QString keyFile = QDir(locations.authDir).filePath(kMasterKeyFile);
  std::shared_ptr<SecureStorage> store;
  std::optional<QByteArray> key;
  try {
    store = locations.secureStore();
    const auto text = store->read(kMasterKeyStoreKey);
    if (text && !text->isEmpty()) {
      const auto decoded =
          QByteArray::fromBase64Encoding(text->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
      if (!decoded) throw std::runtime_error("the stored master key is not Base64");
      if (decoded.decoded.size() == kKeySize) key = decoded.decoded;
    }
  } catch (...) {
    log().warning(QStringLiteral("[SecureAuth] Secure storage read failed: ") +
                      AnyError::current().toString(),
                  AnyError::current());
  }
  if (!key && QFileInfo::exists(keyFile)) {
    try {
      const auto blob = readFile(keyFile);
      if (!blob) throw std::runtime_error("cannot read " + keyFile.toStdString());
      const auto plain = locations.unprotect(*blob);
      if (!plain) throw std::runtime_error("the protected master key cannot be unprotected");
      if (plain->size() == kKeySize) {
        key = *plain;
        log().info(QStringLiteral("[SecureAuth] Master key restored from DPAPI file"));
      }
    } catch (...) {
      log().warning(QStringLiteral("[SecureAuth] DPAPI key restore failed: ") +
                        AnyError::current().toString(),
                    AnyError::current());
    }
  }
  if (!key) key = randomBytes(kKeySize);

  try {
    if (!store) throw std::runtime_error("no secure store");
    store->write(kMasterKeyStoreKey, QString::fromLatin1(key->toBase64()));
  } catch (...) {
    log().warning(QStringLiteral("[SecureAuth] Secure storage write failed: ") +
                      AnyError::current().toString(),
                  AnyError::current());
  }
  try {
    if (const auto blob = locations.protect(*key)) {
      ensurePrivateDirectory(locations.authDir);
      writePrivateFileAtomically(keyFile, *blob);
    }
  } catch (...) {
    log().warning(
        QStringLiteral("[SecureAuth] DPAPI key backup failed: ") + AnyError::current().toString(),
        AnyError::current());
  }
  return *key;
}

void SecureAuthStorage::migrateLegacyCookies(CookieStorage& storage, const QStringList& roots) {
  QStringList candidates;
  try {
    candidates = legacyCookieJars(roots);
  } catch (...) {
    log().warning(
        QStringLiteral("[SecureAuth] Legacy dir scan failed: ") + AnyError::current().toString(),
        AnyError::current());
  }
  if (candidates.isEmpty()) return;

  int imported = 0;
  int failed = 0;
  QStringList jarFiles;
  for (const QString& candidate : candidates) {
    const QFileInfoList files =
        QDir(candidate).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    for (const QFileInfo& file : files) {
      const QString key = file.fileName();
      jarFiles << file.absoluteFilePath();
      try {
        const auto bytes = readFile(file.absoluteFilePath());
        if (!bytes) throw std::runtime_error("cannot read " + key.toStdString());
        const QString text = QString::fromUtf8(*bytes);
        if (text.isEmpty()) continue;
        if (key == kIndexKey) {
          storage.write(key, mergedIndex(storage, text));
        } else if (!storage.read(key)) {
          storage.write(key, text);
        }
        storage.read(key) ? ++imported : ++failed;
      } catch (...) {
        log().warning(QStringLiteral("[SecureAuth] Legacy entry import failed: ") +
                          AnyError::current().toString(),
                      AnyError::current());
        ++failed;
      }
    }
  }
  if (failed > 0) {
    log().warning(QStringLiteral("[SecureAuth] Migration incomplete (%1 ok, %2 failed) — legacy "
                                 "dirs kept for retry")
                      .arg(imported)
                      .arg(failed));
    return;
  }
  // Only what was identified as a cookie jar goes: its files, then the folders left empty.
  for (const QString& path : jarFiles) {
    if (!QFile::remove(path)) {
      log().warning(QStringLiteral("[SecureAuth] Legacy dir cleanup failed: cannot delete ") +
                    path);
    }
  }
  for (const QString& candidate : candidates) QDir().rmdir(candidate);  // only when left empty
  for (const QString& root : roots) QDir().rmdir(root);                 // only when left empty
  log().info(QStringLiteral("[SecureAuth] Migrated %1 legacy auth entries, sources removed")
                 .arg(imported));
}

}  // namespace velmorin
