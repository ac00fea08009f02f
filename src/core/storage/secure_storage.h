#pragma once

#include "core/platform/windows_dpapi.h"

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
/// A store that cannot be decrypted (the file or its key file damaged, or the key lost) is kept
/// aside as "<file>.damaged" (a damaged key file too, as "<key file>.damaged"; "-2", "-3", ...
/// when the name is taken), one error is logged naming the bad file, and a fresh empty store
/// starts. Throws SecureStorageError when the file cannot be read or written, or a damaged file
/// cannot be moved aside.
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

  /// Removes what interrupted writes of the store and its key file left beside them (at start).
  void removeStaleTemporaries() const;

  const QString& filePath() const { return filePath_; }

 private:
  std::optional<QMap<QString, QString>> decode(const QByteArray& sealed) const;
  void startAfresh() const;
  void store(const QMap<QString, QString>& entries);

  QString filePath_;
  DataProtector protector_;
};

}  // namespace velmorin
