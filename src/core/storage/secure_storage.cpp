#include "core/storage/secure_storage.h"

#include "core/directories/known_folders.h"
#include "core/directories/private_files.h"
#include "core/logger/logger.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace velmorin {

namespace {

Logger& storageLog() { return Logger::named(QStringLiteral("SecureStorage")); }

}  // namespace

SecureStorage::SecureStorage(QString filePath, DataProtector protector)
    : filePath_(std::move(filePath)), protector_(std::move(protector)) {}

SecureStorage SecureStorage::forCurrentUser() {
  return SecureStorage(standardFile(), DataProtector::forCurrentUser());
}

void SecureStorage::removeStaleTemporaries() const {
  velmorin::removeStaleTemporaries(filePath_);
  velmorin::removeStaleTemporaries(protector_.keyFile());
}

QString SecureStorage::standardFile() {
  return knownFolderPath(KnownFolder::appData) + QStringLiteral("/secure/secure_storage.bin");
}

QMap<QString, QString> SecureStorage::readAll() const {
  // A folder where the store or its key should be can never be read: it goes aside like a
  // damaged file.
  if (QFileInfo(filePath_).isDir() || QFileInfo(protector_.keyFile()).isDir()) {
    startAfresh();
    return {};
  }
  QFile file(filePath_);
  if (!file.exists()) return {};
  if (!file.open(QIODevice::ReadOnly)) {
    throw SecureStorageError(QStringLiteral("cannot read the secure store: ") + file.errorString());
  }
  const QByteArray sealed = file.readAll();
  if (file.error() != QFileDevice::NoError) {
    throw SecureStorageError(QStringLiteral("cannot read the secure store: ") + file.errorString());
  }
  file.close();
  if (const auto entries = decode(sealed)) return *entries;
  startAfresh();
  return {};
}

std::optional<QMap<QString, QString>> SecureStorage::decode(const QByteArray& sealed) const {
  const auto plain = protector_.unprotect(sealed);
  if (!plain) return std::nullopt;
  QJsonParseError parseError{};
  const QJsonDocument document = QJsonDocument::fromJson(*plain, &parseError);
  if (!document.isObject()) return std::nullopt;
  QMap<QString, QString> entries;
  const QJsonObject object = document.object();
  for (auto it = object.begin(); it != object.end(); ++it) entries.insert(it.key(), it->toString());
  return entries;
}

void SecureStorage::startAfresh() const {
  // Without a usable key nothing it protected can be read again: the key goes aside too, and the
  // next write makes a new one.
  const bool keyIsFolder = QFileInfo(protector_.keyFile()).isDir();
  if (!keyIsFolder && QFileInfo::exists(protector_.keyFile()) &&
      !QFile(protector_.keyFile()).open(QIODevice::ReadOnly)) {
    throw SecureStorageError(QStringLiteral("cannot read the key file ") + protector_.keyFile());
  }
  const bool keyDamaged = keyIsFolder || protector_.keyIsDamaged();
  const QString badFile = keyDamaged ? protector_.keyFile() : filePath_;
  const bool storeExists = QFileInfo::exists(filePath_);
  const std::optional<QString> keptStore = keepDamagedFile(filePath_);
  const std::optional<QString> keptKey =
      keyDamaged ? keepDamagedFile(protector_.keyFile()) : std::nullopt;
  if ((storeExists && !keptStore) || (keyDamaged && !keptKey)) {
    throw SecureStorageError(QStringLiteral("cannot decrypt the secure store, and cannot move the "
                                            "damaged file [%1] aside")
                                 .arg(badFile));
  }
  storageLog().error(
      QStringLiteral("cannot decrypt the secure store: [%1] is damaged; kept it as [%2] and "
                     "started a fresh store")
          .arg(badFile, keyDamaged ? *keptKey : *keptStore));
}

std::optional<QString> SecureStorage::read(const QString& key) const {
  const auto entries = readAll();
  const auto it = entries.constFind(key);
  if (it == entries.cend()) return std::nullopt;
  return it.value();
}

void SecureStorage::write(const QString& key, const QString& value) {
  auto entries = readAll();
  entries.insert(key, value);
  store(entries);
}

void SecureStorage::deleteKey(const QString& key) {
  auto entries = readAll();
  if (entries.remove(key) > 0) store(entries);
}

void SecureStorage::deleteAll() {
  if (QFile::exists(filePath_) && !QFile::remove(filePath_)) {
    throw SecureStorageError(QStringLiteral("cannot delete the secure store ") + filePath_);
  }
}

void SecureStorage::store(const QMap<QString, QString>& entries) {
  QJsonObject object;
  for (auto it = entries.cbegin(); it != entries.cend(); ++it) object.insert(it.key(), it.value());
  const auto sealed = protector_.protect(QJsonDocument(object).toJson(QJsonDocument::Compact));
  if (!sealed) throw SecureStorageError(QStringLiteral("cannot encrypt the secure store"));
  try {
    ensurePrivateDirectory(QFileInfo(filePath_).absolutePath());
    writePrivateFileAtomically(filePath_, *sealed);
  } catch (const PrivateFileError& e) {
    throw SecureStorageError(QString::fromStdString(e.what()));
  }
}

}  // namespace velmorin
