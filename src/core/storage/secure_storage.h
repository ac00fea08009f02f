#pragma once

#include "core/platform/data_protector.h"

#include <QMap>
#include <QString>

#include <optional>
#include <stdexcept>

namespace velmorin {

/// The secure store could not be read or written.
class SecureStorageError : public std::runtime_error {
 public:
  explicit SecureStorageError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

/// Small secrets and state of the client, as text under text keys. All entries live in one file,
/// protected with DataProtector, mode 0600 in a 0700 folder, replaced in one step on every change.
/// Every call goes to the file, so several handles on the same file stay in step. Synchronous.
///
/// Throws SecureStorageError when the file cannot be read, decrypted or written; a store whose
/// file cannot be decrypted is left as it is by write and delete (deleteAll removes it).
class SecureStorage {
 public:
  SecureStorage(QString filePath, DataProtector protector);

  /// The current user's store: "<application data folder>/secure/secure_storage.bin".
  static SecureStorage forCurrentUser();
  static QString standardFile();

  std::optional<QString> read(const QString& key) const;
  QMap<QString, QString> readAll() const;
  void write(const QString& key, const QString& value);
  void deleteKey(const QString& key);
  void deleteAll();

  const QString& filePath() const { return filePath_; }

 private:
  void store(const QMap<QString, QString>& entries);

  QString filePath_;
  DataProtector protector_;
};

}  // namespace velmorin
