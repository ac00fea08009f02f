#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonValue>
#include <QString>

#include <optional>
#include <set>
#include <stdexcept>
#include <vector>

namespace velmorin::supportdesk {

/// A stored value could not be read back (bytes end early, unknown tag or record type, ...).
class StoredValueError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// A value of the chat store's tagged encoding: none, integer, real, bool, text, list, map (text
/// keys, order kept) or a record of a registered type (numbered fields in written order).
struct StoredValue {
  enum class Kind : quint8 { none, integer, real, boolean, text, list, map, record };

  Kind kind = Kind::none;
  qint64 integer = 0;
  double real = 0;
  bool boolean = false;
  QString text;
  /// list: the elements; map: the values; record: the field values.
  std::vector<StoredValue> items;
  /// map: the keys, one per item.
  std::vector<QString> keys;
  /// record: the type number and one field number per item.
  quint8 typeId = 0;
  std::vector<quint8> fieldNumbers;

  static StoredValue ofInt(qint64 v);
  static StoredValue ofText(const QString& v);
  static StoredValue ofOptText(const std::optional<QString>& v);
  static StoredValue ofOptInt(const std::optional<qint64>& v);
  static StoredValue record(quint8 typeId);
  /// A JSON value: null and undefined give none, objects maps, arrays lists.
  static StoredValue fromJson(const QJsonValue& v);

  StoredValue& addField(quint8 number, StoredValue value);
  /// The record's field `number` (the last one written under it), none when missing.
  const StoredValue& field(quint8 number) const;

  bool isNone() const { return kind == Kind::none; }
  /// These throw StoredValueError when the kind is not the one asked for.
  qint64 requireInt() const;
  const QString& requireText() const;
  std::optional<qint64> optInt() const;
  std::optional<QString> optText() const;
  QJsonValue toJson() const;

  friend bool operator==(const StoredValue&, const StoredValue&) = default;
};

/// The record type numbers the store can read.
class RecordTypeRegistry {
 public:
  /// Registers `typeId` unless it is already; returns whether it was new.
  bool add(quint8 typeId);
  bool contains(quint8 typeId) const { return types_.count(typeId) > 0; }
  std::size_t size() const { return types_.size(); }

 private:
  std::set<quint8> types_;
};

/// The bytes of `value`. Lists, maps and records nest at most kMaxDepth deep.
QByteArray encodeStoredValue(const StoredValue& value);
/// Reads what encodeStoredValue() wrote; every byte must be used. Throws StoredValueError.
StoredValue decodeStoredValue(QByteArrayView bytes, const RecordTypeRegistry& types);

inline constexpr int kMaxStoredDepth = 64;

}  // namespace velmorin::supportdesk
