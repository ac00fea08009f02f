#pragma once

// Where the backend client's cookie jar keeps its entries: named texts (".index", ".domains" and
// one entry per host). The storage is the caller's: the jar keeps them in memory unless a storage
// is given or installed process-wide (the encrypted auth storage installs one at start-up).

#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace velmorin {

class CookieStorage {
 public:
  virtual ~CookieStorage() = default;
  /// The entry's text, nothing when there is none.
  virtual std::optional<QString> read(const QString& key) = 0;
  /// Replaces the entry.
  virtual void write(const QString& key, const QString& value) = 0;
  /// Removes the entry when present.
  virtual void remove(const QString& key) = 0;
  /// The keys of all entries.
  virtual QStringList list() = 0;
};

/// Entries kept for the run only.
class MemoryCookieStorage final : public CookieStorage {
 public:
  std::optional<QString> read(const QString& key) override;
  void write(const QString& key, const QString& value) override;
  void remove(const QString& key) override;
  QStringList list() override;

 private:
  std::map<QString, QString> entries_;
};

/// The process-wide cookie settings of the backend clients, set once before the first client.
/// Unset, every client keeps its cookies in memory for the run; nothing goes to disk.
class AppwriteCookieSettings {
 public:
  using DirOverride = std::function<QString()>;
  using StorageFactory = std::function<std::shared_ptr<CookieStorage>(const QString& dir)>;

  /// The cookie folder; the client creates it (with its parents) when it is made.
  static void setCookieDirOverride(DirOverride dirOverride);
  /// The storage of a folder.
  static void setCookieStorageFactory(StorageFactory factory);
  /// Both unset again (tests).
  static void reset();

  /// The storage a new client uses: the factory's for the folder when both are set, else nothing.
  static std::shared_ptr<CookieStorage> storageForNewClient();
};

}  // namespace velmorin
