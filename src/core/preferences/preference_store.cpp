#include "core/preferences/preference_store.h"

#include "core/logger/logger.h"

#include "core/async/worker_pool.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace velmorin {

namespace {

Logger& storeLog() { return Logger::named(QStringLiteral("preferences")); }

using Values = QMap<QString, PreferenceValue>;

// File work runs on one background worker, so that writes reach the disk in the order made.
WorkerPool& fileWorker() {
  static WorkerPool pool(1);
  return pool;
}

struct LoadOutcome {
  bool ok = true;
  QString error;
  Values values;
  QStringList skipped;  // members of a kind the store does not hold
};

struct WriteOutcome {
  bool ok = true;
  QString error;
};

std::optional<PreferenceValue> fromJson(const nlohmann::json& j) {
  switch (j.type()) {
    case nlohmann::json::value_t::boolean:
      return PreferenceValue(j.get<bool>());
    case nlohmann::json::value_t::number_integer:
      return PreferenceValue(qint64(j.get<std::int64_t>()));
    case nlohmann::json::value_t::number_unsigned: {
      const auto u = j.get<std::uint64_t>();
      if (u > std::uint64_t(std::numeric_limits<qint64>::max())) return std::nullopt;
      return PreferenceValue(qint64(u));
    }
    case nlohmann::json::value_t::number_float:
      return PreferenceValue(j.get<double>());
    case nlohmann::json::value_t::string:
      return PreferenceValue(QString::fromStdString(j.get<std::string>()));
    case nlohmann::json::value_t::array: {
      QStringList list;
      for (const auto& item : j) {
        if (!item.is_string()) return std::nullopt;
        list.append(QString::fromStdString(item.get<std::string>()));
      }
      return PreferenceValue(list);
    }
    default:
      return std::nullopt;
  }
}

LoadOutcome readFile(const QString& path) {
  LoadOutcome outcome;
  QFile file(path);
  if (!file.exists()) return outcome;
  if (!file.open(QIODevice::ReadOnly)) {
    outcome.ok = false;
    outcome.error = QStringLiteral("cannot read [%1]: %2").arg(path, file.errorString());
    return outcome;
  }
  const QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError) {
    outcome.ok = false;
    outcome.error = QStringLiteral("cannot read [%1]: %2").arg(path, file.errorString());
    return outcome;
  }
  try {
    const auto json = nlohmann::json::parse(bytes.begin(), bytes.end());
    if (!json.is_object()) throw PreferenceStoreError("not a JSON object");
    for (const auto& [key, value] : json.items()) {
      const QString k = QString::fromStdString(key);
      if (auto v = fromJson(value)) {
        outcome.values.insert(k, std::move(*v));
      } else {
        outcome.skipped.append(k);
      }
    }
  } catch (const std::exception& e) {
    outcome.ok = false;
    outcome.error = QStringLiteral("[%1] is not a preference file: %2")
                        .arg(path, QString::fromUtf8(e.what()));
    outcome.values.clear();
    outcome.skipped.clear();
  }
  return outcome;
}

QByteArray encode(const Values& values) {
  nlohmann::json json = nlohmann::json::object();
  for (auto it = values.cbegin(); it != values.cend(); ++it) {
    auto& slot = json[it.key().toStdString()];
    std::visit(
        [&](const auto& v) {
          using V = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<V, QString>) {
            slot = v.toStdString();
          } else if constexpr (std::is_same_v<V, QStringList>) {
            slot = nlohmann::json::array();
            for (const QString& s : v) slot.push_back(s.toStdString());
          } else {
            slot = v;
          }
        },
        it.value());
  }
  const std::string text = json.dump(2) + "\n";
  return QByteArray(text.data(), qsizetype(text.size()));
}

WriteOutcome writeFile(const QString& folder, const QString& path, const QByteArray& bytes) {
  if (!QDir().mkpath(folder)) return {false, QStringLiteral("cannot create [%1]").arg(folder)};
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return {false, file.errorString()};
  if (file.write(bytes) != bytes.size()) {
    const QString error = file.errorString();
    file.cancelWriting();
    return {false, error};
  }
  if (!file.commit()) return {false, file.errorString()};
  return {};
}

QCoro::Task<bool> refused() { co_return false; }

template <typename V>
std::optional<V> typed(const Values& values, const QString& key) {
  const auto it = values.constFind(key);
  if (it == values.cend()) return std::nullopt;
  if (const V* v = std::get_if<V>(&*it)) return *v;
  throw PreferenceTypeError(QStringLiteral("preference [%1] holds a %2, not a %3")
                                .arg(key, preferenceKindName(*it),
                                     preferenceKindName(PreferenceValue(V{})))
                                .toStdString());
}

}  // namespace

QString preferenceKindName(const PreferenceValue& value) {
  static const char* const names[] = {"bool", "int", "double", "String", "List<String>"};
  return QString::fromLatin1(names[value.index()]);
}

QCoro::Task<std::shared_ptr<PreferenceStore>> PreferenceStore::load(QString folder) {
  const QString path = filePathIn(folder);
  // GCC 12 destroys a lambda written inside a co_await expression twice: name the task.
  QCoro::Task<LoadOutcome> reading = fileWorker().run([path] { return readFile(path); });
  LoadOutcome outcome = co_await std::move(reading);
  if (!outcome.ok) throw PreferenceStoreError(outcome.error.toStdString());
  for (const QString& key : std::as_const(outcome.skipped)) {
    storeLog().warning(QStringLiteral("ignoring preference [%1]: not a value the store holds").arg(key));
  }
  co_return std::shared_ptr<PreferenceStore>(
      new PreferenceStore(std::move(folder), std::move(outcome.values)));
}

QString PreferenceStore::defaultFolder() {
  return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

QString PreferenceStore::fileName() { return QStringLiteral("preferences.json"); }

QString PreferenceStore::filePathIn(const QString& folder) {
  return QDir(folder).filePath(fileName());
}

std::optional<PreferenceValue> PreferenceStore::get(const QString& key) const {
  const auto it = values_.constFind(key);
  if (it == values_.cend()) return std::nullopt;
  return *it;
}

std::optional<bool> PreferenceStore::getBool(const QString& key) const {
  return typed<bool>(values_, key);
}
std::optional<qint64> PreferenceStore::getInt(const QString& key) const {
  return typed<qint64>(values_, key);
}
std::optional<double> PreferenceStore::getDouble(const QString& key) const {
  return typed<double>(values_, key);
}
std::optional<QString> PreferenceStore::getString(const QString& key) const {
  return typed<QString>(values_, key);
}
std::optional<QStringList> PreferenceStore::getStringList(const QString& key) const {
  return typed<QStringList>(values_, key);
}

QCoro::Task<bool> PreferenceStore::setBool(const QString& key, bool value) {
  return set(key, value);
}
QCoro::Task<bool> PreferenceStore::setInt(const QString& key, qint64 value) {
  return set(key, value);
}
QCoro::Task<bool> PreferenceStore::setDouble(const QString& key, double value) {
  return set(key, value);
}
QCoro::Task<bool> PreferenceStore::setString(const QString& key, QString value) {
  return set(key, std::move(value));
}
QCoro::Task<bool> PreferenceStore::setStringList(const QString& key, QStringList value) {
  return set(key, std::move(value));
}

QCoro::Task<bool> PreferenceStore::set(const QString& key, PreferenceValue value) {
  if (const double* d = std::get_if<double>(&value); d && !std::isfinite(*d)) {
    storeLog().warning(QStringLiteral("refusing [%1] for [%2]: not a finite number")
                       .arg(QString::number(*d), key));
    return refused();
  }
  return change([key, value = std::move(value)](Values& values) { values.insert(key, value); });
}

QCoro::Task<bool> PreferenceStore::remove(const QString& key) {
  return change([key](Values& values) { values.remove(key); });
}

QCoro::Task<bool> PreferenceStore::clear() {
  return change([](Values& values) { values.clear(); });
}

QCoro::Task<bool> PreferenceStore::change(std::function<void(Values&)> edit) {
  const auto self = shared_from_this();  // kept alive until the change is done
  const SerialQueue::Lock turn = co_await queue_.lock();

  Values next = values_;
  edit(next);
  const QString folder = folder_;
  const QString path = filePath();
  const QByteArray bytes = encode(next);
  QCoro::Task<WriteOutcome> writing =
      fileWorker().run([folder, path, bytes] { return writeFile(folder, path, bytes); });
  const WriteOutcome outcome = co_await std::move(writing);
  if (!outcome.ok) {
    storeLog().warning(QStringLiteral("cannot write [%1]: %2").arg(path, outcome.error));
    co_return false;
  }
  values_ = std::move(next);
  co_return true;
}

}  // namespace velmorin
