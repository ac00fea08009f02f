#pragma once

#include "core/logger/layer_loggers.h"
#include "core/logger/logger.h"
#include "core/model/failure.h"
#include "core/preferences/preference_store.h"

#include <QCoroTask>
#include <QDebug>
#include <QString>
#include <QStringList>

#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <typeinfo>

namespace velmorin {

/// A value whose kind the store cannot hold was to be stored.
class PreferenceFormatError : public std::runtime_error {
 public:
  PreferenceFormatError() : std::runtime_error("Invalid Type") {}
};

namespace preference_detail {

template <typename V>
inline constexpr bool isStoredKind =
    std::is_same_v<V, bool> || std::is_same_v<V, int> || std::is_same_v<V, qint64> ||
    std::is_same_v<V, double> || std::is_same_v<V, QString> || std::is_same_v<V, QStringList>;

// The stored value as a V; PreferenceTypeError when it is of another kind.
template <typename V>
V fromStored(const QString& key, const PreferenceValue& stored) {
  auto mismatch = [&] {
    return PreferenceTypeError(
        QStringLiteral("preference [%1] holds a %2, not a %3")
            .arg(key, preferenceKindName(stored), readableTypeName(typeid(V)))
            .toStdString());
  };
  if constexpr (std::is_same_v<V, int>) {
    const qint64* v = std::get_if<qint64>(&stored);
    if (!v) throw mismatch();
    if (*v < std::numeric_limits<int>::min() || *v > std::numeric_limits<int>::max()) {
      throw PreferenceTypeError(
          QStringLiteral("preference [%1] holds %2, out of range").arg(key).arg(*v).toStdString());
    }
    return int(*v);
  } else if constexpr (isStoredKind<V>) {
    const V* v = std::get_if<V>(&stored);
    if (!v) throw mismatch();
    return *v;
  } else {
    throw mismatch();
  }
}

// The store's form of a value; PreferenceFormatError ("Invalid Type") for any other kind.
template <typename V>
PreferenceValue toStored(const V& value) {
  if constexpr (std::is_same_v<V, int>) {
    return PreferenceValue(qint64(value));
  } else if constexpr (isStoredKind<V>) {
    return PreferenceValue(value);
  } else {
    throw PreferenceFormatError();
  }
}

// Readable text of a value for log lines.
template <typename V>
QString valueText(const V& value) {
  if constexpr (std::is_same_v<V, bool>) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
  } else if constexpr (std::is_arithmetic_v<V>) {
    return QString::number(value);
  } else if constexpr (std::is_same_v<V, QString>) {
    return value;
  } else if constexpr (std::is_same_v<V, QStringList>) {
    return QLatin1Char('[') + value.join(QStringLiteral(", ")) + QLatin1Char(']');
  } else if constexpr (requires {
                         { name(value) } -> std::convertible_to<QString>;
                       }) {
    return name(value);
  } else if constexpr (requires(QDebug d) { d << value; }) {
    QString text;
    QDebug(&text).noquote().nospace() << value;
    return text;
  } else {
    return QStringLiteral("<%1>").arg(readableTypeName(typeid(V)));
  }
}

}  // namespace preference_detail

/// One typed key of the preference store with its default, an optional mapping between the
/// stored form P and the typed value T, and an optional validator.
///
/// Reading never fails: a missing value gives the default; a value of the wrong kind, a mapping
/// or validator that throws, or a value the validator rejects gives the default (with a warning,
/// except for the rejection). Writing never throws: it answers whether the value was stored.
///
///   PreferencesEntry<bool> quit(store, "quit_on_close", true);
///   PreferencesEntry<Mode, QString> mode(store, "mode", Mode::off, modeFromName, name);
///   bool q = quit.read();  co_await quit.write(false);
///
/// P must be one of the store's kinds: bool, int (kept as a 64-bit integer), qint64, double,
/// QString or QStringList. T is the same unless mapFrom/mapTo convert.
template <typename T, typename P = T>
class PreferencesEntry : public InfraLogger {
 public:
  using MapFrom = std::function<T(const P&)>;
  using MapTo = std::function<P(const T&)>;
  using Validator = std::function<bool(const T&)>;

  PreferencesEntry(std::shared_ptr<PreferenceStore> store, QString key, T defaultValue,
                   MapFrom mapFrom = {}, MapTo mapTo = {}, Validator validator = {})
      : store_(std::move(store)),
        key_(std::move(key)),
        defaultValue_(std::move(defaultValue)),
        mapFrom_(std::move(mapFrom)),
        mapTo_(std::move(mapTo)),
        validator_(std::move(validator)) {}

  const std::shared_ptr<PreferenceStore>& store() const { return store_; }
  const QString& key() const { return key_; }
  const T& defaultValue() const { return defaultValue_; }

  /// The stored value, or the default.
  T read() const {
    logger().debug(QStringLiteral("getting persisted preference [%1](%2)").arg(key_, typeName()));
    try {
      const std::optional<PreferenceValue> stored = store_->get(key_);
      if (!stored) return defaultValue_;
      T result = typed(*stored);
      if (validator_ && !validator_(result)) return defaultValue_;
      return result;
    } catch (...) {
      warn(QStringLiteral("error getting preference[%1]: ").arg(key_));
      return defaultValue_;
    }
  }

  /// Stores `value` (through mapTo); true when the store accepted it. A value the validator
  /// rejects is not stored.
  QCoro::Task<bool> write(T value) const { return writeOf(*this, std::move(value)); }

  /// Stores a value given in stored form; the typed value when it was stored, else nothing.
  /// A stored form that mapFrom cannot map fails the task.
  QCoro::Task<std::optional<T>> writeRaw(P raw) const { return writeRawOf(*this, std::move(raw)); }

  /// Removes the key; never fails (a failure is logged).
  QCoro::Task<> remove() const { return removeOf(*this); }

 private:
  static QString typeName() { return readableTypeName(typeid(T)); }

  // The typed value of a stored value; throws when it is of another kind or cannot be mapped.
  T typed(const PreferenceValue& stored) const {
    if (mapFrom_) return mapFrom_(preference_detail::fromStored<P>(key_, stored));
    return preference_detail::fromStored<T>(key_, stored);
  }

  // Logs `error` as a warning, its text after `prefix`.
  void warn(const QString& prefix, const AnyError& error = AnyError::current()) const {
    logger().warning(prefix + error.toString(), error, StackTrace::current());
  }

  // What is stored for `value`: mapped, logged, validated and converted to the store's form.
  // Nothing when the validator rejects the value; throws on any other failure.
  std::optional<PreferenceValue> prepare(const T& value) const {
    using preference_detail::toStored;
    using preference_detail::valueText;
    if (mapTo_) {
      const P mapped = mapTo_(value);
      logUpdate(valueText(mapped));
      if (!accepts(value)) return std::nullopt;
      return toStored(mapped);
    }
    logUpdate(valueText(value));
    if (!accepts(value)) return std::nullopt;
    return toStored(value);
  }

  // Static coroutines over a copy of the entry: the entry may be gone before they finish.
  static QCoro::Task<bool> writeOf(PreferencesEntry self, T value) {
    std::optional<PreferenceValue> stored;
    try {
      stored = self.prepare(value);
    } catch (...) {
      self.warn(QStringLiteral("error updating preference[%1]: ").arg(self.key_));
      co_return false;
    }
    if (!stored) co_return false;
    co_return co_await self.store_->set(self.key_, std::move(*stored));
  }

  static QCoro::Task<std::optional<T>> writeRawOf(PreferencesEntry self, P raw) {
    T value = [&]() -> T {
      if (self.mapFrom_) return self.mapFrom_(raw);
      if constexpr (std::is_convertible_v<P, T>) {
        return T(raw);
      } else {
        throw PreferenceTypeError(QStringLiteral("preference [%1]: a %2 is not a %3")
                                      .arg(self.key_, readableTypeName(typeid(P)), typeName())
                                      .toStdString());
      }
    }();
    const bool stored = co_await writeOf(self, value);
    if (stored) co_return value;
    co_return std::nullopt;
  }

  static QCoro::Task<> removeOf(PreferencesEntry self) {
    const bool removed = co_await self.store_->remove(self.key_);
    if (!removed) {
      self.warn(QStringLiteral("error removing preference[%1]: ").arg(self.key_),
                AnyError::of(PreferenceStoreError("the preference file could not be written")));
    }
  }

  void logUpdate(const QString& storedText) const {
    logger().debug(
        QStringLiteral("updating preference [%1](%2) to [%3]").arg(key_, typeName(), storedText));
  }

  bool accepts(const T& value) const {
    if (!validator_ || validator_(value)) return true;
    logger().warning(QStringLiteral("invalid value [%1] for preference [%2](%3)")
                         .arg(preference_detail::valueText(value), key_, typeName()));
    return false;
  }

  std::shared_ptr<PreferenceStore> store_;
  QString key_;
  T defaultValue_;
  MapFrom mapFrom_;
  MapTo mapTo_;
  Validator validator_;
};

}  // namespace velmorin
