#pragma once

#include "core/appwrite/cookie_storage.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace velmorin {

class SecureStorage;

/// The backend client's cookie entries, one encrypted file per entry in one private folder:
/// "<hex HMAC-SHA-256 of the key under the name key>.kmr", holding "KMR1", a 12-byte nonce fresh
/// on every write, and the AES-256-GCM ciphertext of the value with its 16-byte tag (data key,
/// no associated data). Files are written whole and atomically, mode 0600 in a 0700 folder.
/// An entry that does not decrypt (another master key, a damaged file) is deleted when read;
/// a file too short or without the magic reads as nothing and is left alone.
class EncryptedCookieStorage final : public CookieStorage {
 public:
  EncryptedCookieStorage(QString dir, QByteArray nameKey, QByteArray dataKey);
  /// The storage of `dir` under the name and data keys derived from `masterKey` (32 bytes).
  static std::shared_ptr<EncryptedCookieStorage> forMasterKey(QString dir,
                                                              const QByteArray& masterKey);

  /// Creates the folder (0700) with its parents.
  void init();
  std::optional<QString> read(const QString& key) override;
  /// Never throws: a failure is logged and the earlier entry stays.
  void write(const QString& key, const QString& value) override;
  void remove(const QString& key) override;
  /// Entry names are one-way: the keys cannot be listed (always empty).
  QStringList list() override;

  /// The file that holds the entry `key`.
  QString fileFor(const QString& key) const;
  const QString& dir() const { return dir_; }

 private:
  QString dir_;
  QByteArray nameKey_;
  QByteArray dataKey_;
};

/// Where the encrypted auth storage lives and what keeps its master key.
struct AuthStorageLocations {
  QString authDir;
  /// Folders that may hold plain cookie jars of earlier installations, in import order.
  QStringList legacyRoots;
  std::function<std::shared_ptr<SecureStorage>()> secureStore;
  std::function<std::optional<QByteArray>(const QByteArray&)> protect;
  std::function<std::optional<QByteArray>(const QByteArray&)> unprotect;

  /// The auth folder inside the client's own data folder, the "cookies" folders of the user's
  /// documents and of the data folder, the current user's secure store and data protection.
  static AuthStorageLocations standard();
};

/// The encrypted storage of the backend session cookies, installed once by the entry routine
/// before any backend client exists: every backend client made later keeps its cookies there.
/// Never fails: a failure is logged and the clients keep their cookies in memory for the run.
class SecureAuthStorage {
 public:
  static QCoro::Task<> install();
  static QCoro::Task<> install(AuthStorageLocations locations);
  /// The auth folder (not created here).
  static QCoro::Task<QString> authDir();
  /// The installed storage; null until install succeeded.
  static std::shared_ptr<EncryptedCookieStorage> installed();
  /// Forgets the installed storage and unsets the backend client's cookie settings (tests).
  static void uninstall();

  /// The 32-byte master key from the secure store, else from "master.key", else new; both copies
  /// are written afresh whichever gave it.
  static QByteArray obtainMasterKey(const AuthStorageLocations& locations);
  /// Imports the plain cookie jars found under `roots` into `storage` once; on full success the
  /// imported jar folders are removed (only folders holding ".index").
  static void migrateLegacyCookies(CookieStorage& storage, const QStringList& roots);
  /// The plain cookie jars under `roots`: each root that holds ".index", and each direct
  /// subfolder of a root that does (linked subfolders are not followed).
  static QStringList legacyCookieJars(const QStringList& roots);
};

}  // namespace velmorin
