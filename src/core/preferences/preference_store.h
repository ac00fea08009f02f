#pragma once

#include "core/async/serial_queue.h"

#include <QCoroTask>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <variant>

namespace velmorin {

/// One stored preference: a text, a truth value, a 64-bit integer, a double or a list of texts.
using PreferenceValue = std::variant<bool, qint64, double, QString, QStringList>;

/// Name of the value's kind: "bool", "int", "double", "String" or "List<String>".
QString preferenceKindName(const PreferenceValue& value);

/// What a preference file holds: the values the store keeps, and the names of the members it
/// skips (values of other kinds, numbers too large for a double).
struct PreferenceFileContent {
  QMap<QString, PreferenceValue> values;
  QStringList skipped;
};

/// The preference file could not be read or understood.
class PreferenceStoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// A stored value was read as a kind it is not (a text read as a truth value).
class PreferenceTypeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// Reads the text of a preference file. Throws PreferenceStoreError when it is larger than
/// PreferenceStore::kMaxFileBytes or not a preference file.
PreferenceFileContent parsePreferenceFile(const QByteArray& bytes);
/// The text of a preference file holding `values`.
QByteArray encodePreferenceFile(const QMap<QString, PreferenceValue>& values);

/// The per-user key-value preference store: one JSON file in the application-support folder.
///
/// Values are kept in memory; every change is written to the file at once, atomically (a
/// half-written file never replaces the old one), on a background worker. Changes run one after
/// the other in the order they were made, and the memory copy changes only once the file holds
/// the change, so a value that was not accepted is not seen either. Used on the UI thread only.
///
///   auto store = co_await PreferenceStore::load(folder);
///   bool quit = store->getBool("quit_on_close").value_or(true);
///   co_await store->setBool("quit_on_close", false);
class PreferenceStore : public std::enable_shared_from_this<PreferenceStore> {
 public:
  /// A larger file is not a preference file (it counts as damaged); a change that would make the
  /// file larger is refused.
  static constexpr qint64 kMaxFileBytes = 4 * 1024 * 1024;
  /// A larger value (a text or list of texts, as the file holds it) is refused.
  static constexpr qint64 kMaxValueBytes = 1024 * 1024;

  /// Loads the store from `folder` (see defaultFolder()). A missing file is an empty store;
  /// members the store does not hold (a number too large for a double among them) are skipped
  /// with a warning. Throws PreferenceStoreError when the file exists but cannot be read, is
  /// larger than kMaxFileBytes or is not a preference file. Removes what an interrupted write
  /// left beside the file.
  static QCoro::Task<std::shared_ptr<PreferenceStore>> load(QString folder);

  /// The per-user application-support folder.
  static QString defaultFolder();
  /// Name of the file inside the folder: "preferences.json".
  static QString fileName();
  /// Full path of the file in `folder`.
  static QString filePathIn(const QString& folder);

  QString filePath() const { return filePathIn(folder_); }

  /// The value under `key` of any kind, or nothing.
  std::optional<PreferenceValue> get(const QString& key) const;
  /// The value under `key`, or nothing; throw PreferenceTypeError when it is of another kind.
  std::optional<bool> getBool(const QString& key) const;
  std::optional<qint64> getInt(const QString& key) const;
  std::optional<double> getDouble(const QString& key) const;
  std::optional<QString> getString(const QString& key) const;
  std::optional<QStringList> getStringList(const QString& key) const;

  bool containsKey(const QString& key) const { return values_.contains(key); }
  /// Every stored key, in sorted order.
  QStringList keys() const { return values_.keys(); }

  /// Store a value; true when the file now holds it. A double that is not finite is refused
  /// (the file format cannot hold it), and so is a value larger than kMaxValueBytes.
  QCoro::Task<bool> setBool(const QString& key, bool value);
  QCoro::Task<bool> setInt(const QString& key, qint64 value);
  QCoro::Task<bool> setDouble(const QString& key, double value);
  QCoro::Task<bool> setString(const QString& key, QString value);
  QCoro::Task<bool> setStringList(const QString& key, QStringList value);
  /// Stores a value of any kind.
  QCoro::Task<bool> set(const QString& key, PreferenceValue value);
  /// Removes `key`; true when the file no longer holds it (also when it was never there).
  QCoro::Task<bool> remove(const QString& key);
  /// Removes every key; true when the file is empty.
  QCoro::Task<bool> clear();
  /// Removes every key but those in `kept`, in one change; true when the file holds the rest.
  QCoro::Task<bool> retainOnly(QStringList kept);

  PreferenceStore(const PreferenceStore&) = delete;
  PreferenceStore& operator=(const PreferenceStore&) = delete;

 private:
  using Values = QMap<QString, PreferenceValue>;
  PreferenceStore(QString folder, Values values)
      : folder_(std::move(folder)), values_(std::move(values)) {}

  // Applies `edit` to a copy of the values, writes the copy to the file and adopts it when the
  // file holds it.
  QCoro::Task<bool> change(std::function<void(Values&)> edit);

  QString folder_;
  Values values_;
  SerialQueue queue_;  // changes run one at a time, in the order made
};

}  // namespace velmorin
