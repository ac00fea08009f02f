#include "core/preferences/preference_store.h"

#include "core/directories/known_folders.h"
#include "core/logger/logger.h"

#include "core/async/worker_pool.h"
#include "core/directories/private_files.h"

#include <QDir>
#include <QFile>

#include <nlohmann/json.hpp>

#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>

namespace velmorin {

// Named, not anonymous: what coroutine frames and classes with linkage hold must have
// linkage too, or GCC warns (-Wsubobject-linkage).
namespace preference_store_parts {

struct LoadOutcome {
  bool ok = true;
  QString error;
  QMap<QString, PreferenceValue> values;
  QStringList skipped;  // members of a kind the store does not hold
};

struct WriteOutcome {
  bool ok = true;
  QString error;
};

}  // namespace preference_store_parts

namespace {

using namespace preference_store_parts;

Logger& storeLog() { return Logger::named(QStringLiteral("preferences")); }

using Values = QMap<QString, PreferenceValue>;

// File work runs on one background worker, so that writes reach the disk in the order made.
WorkerPool& fileWorker() {
  static WorkerPool pool(1);
  return pool;
}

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

// True when the number text is too large in size for a double (a number too small only
// becomes zero).
bool overflowsDouble(std::string_view number) {
  double value = 0;
  if (std::from_chars(number.data(), number.data() + number.size(), value).ec !=
      std::errc::result_out_of_range) {
    return false;
  }
  // Out of range either way: too large when the decimal exponent of its first digit is positive.
  if (!number.empty() && number.front() == '-') number.remove_prefix(1);
  const size_t e = number.find_first_of("eE");
  const std::string_view mantissa = number.substr(0, e);
  qint64 exponent = 0;
  if (e != std::string_view::npos) {
    std::string_view digits = number.substr(e + 1);
    const bool negative = !digits.empty() && digits.front() == '-';
    if (!digits.empty() && (digits.front() == '-' || digits.front() == '+'))
      digits.remove_prefix(1);
    for (const char c : digits) {
      if (c < '0' || c > '9') break;
      exponent = std::min<qint64>(exponent * 10 + (c - '0'), qint64(1) << 40);
    }
    if (negative) exponent = -exponent;
  }
  const size_t point = std::min(mantissa.find('.'), mantissa.size());
  const size_t first = mantissa.find_first_of("123456789");
  if (first == std::string_view::npos) return false;
  const qint64 lead = first < point ? qint64(point - first) - 1 : -qint64(first - point);
  return lead + exponent > 0;
}

// Where a number the file holds is too large for a double, the text "null" (the member is then
// skipped as a value the store does not hold) instead of failing the whole file.
QByteArray withoutOverflowingNumbers(const QByteArray& json) {
  QByteArray out;
  qsizetype copied = 0;
  bool inString = false;
  for (qsizetype i = 0; i < json.size(); ++i) {
    const char c = json[i];
    if (inString) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        inString = false;
      continue;
    }
    if (c == '"') {
      inString = true;
      continue;
    }
    if (c != '-' && (c < '0' || c > '9')) continue;
    qsizetype end = i + 1;
    while (end < json.size() &&
           (std::isdigit(static_cast<uchar>(json[end])) || json[end] == '.' || json[end] == 'e' ||
            json[end] == 'E' || json[end] == '+' || json[end] == '-')) {
      ++end;
    }
    if (overflowsDouble(std::string_view(json.constData() + i, size_t(end - i)))) {
      out += QByteArrayView(json).sliced(copied, i - copied);
      out += "null";
      copied = end;
    }
    i = end - 1;
  }
  if (copied == 0) return json;
  out += QByteArrayView(json).sliced(copied);
  return out;
}

LoadOutcome readFile(const QString& path) {
  LoadOutcome outcome;
  removeStaleTemporaries(path);
  QFile file(path);
  if (!file.exists()) return outcome;
  if (!file.open(QIODevice::ReadOnly)) {
    outcome.ok = false;
    outcome.error = QStringLiteral("cannot read [%1]: %2").arg(path, file.errorString());
    return outcome;
  }
  const QByteArray bytes = file.read(PreferenceStore::kMaxFileBytes + 1);
  if (file.error() != QFileDevice::NoError) {
    outcome.ok = false;
    outcome.error = QStringLiteral("cannot read [%1]: %2").arg(path, file.errorString());
    return outcome;
  }
  try {
    PreferenceFileContent content = parsePreferenceFile(bytes);
    outcome.values = std::move(content.values);
    outcome.skipped = std::move(content.skipped);
  } catch (const PreferenceStoreError& e) {
    outcome.ok = false;
    outcome.error = QStringLiteral("[%1] %2").arg(path, QString::fromUtf8(e.what()));
  }
  return outcome;
}

}  // namespace

PreferenceFileContent parsePreferenceFile(const QByteArray& bytes) {
  if (bytes.size() > PreferenceStore::kMaxFileBytes) {
    throw PreferenceStoreError(QStringLiteral("is not a preference file: larger than %1 bytes")
                                   .arg(PreferenceStore::kMaxFileBytes)
                                   .toStdString());
  }
  const QByteArray text = withoutOverflowingNumbers(bytes);
  PreferenceFileContent content;
  try {
    const auto json = nlohmann::json::parse(text.begin(), text.end());
    if (!json.is_object()) throw PreferenceStoreError("not a JSON object");
    for (const auto& [key, value] : json.items()) {
      const QString k = QString::fromStdString(key);
      if (auto v = fromJson(value)) {
        content.values.insert(k, std::move(*v));
      } else {
        content.skipped.append(k);
      }
    }
  } catch (const std::exception& e) {
    throw PreferenceStoreError("is not a preference file: " + std::string(e.what()));
  }
  return content;
}

QByteArray encodePreferenceFile(const QMap<QString, PreferenceValue>& values) {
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

namespace {

WriteOutcome writeFile(const QString& folder, const QString& path, const QByteArray& bytes) {
  try {
    ensurePrivateDirectory(folder);
    writePrivateFileAtomically(path, bytes);
  } catch (const PrivateFileError& e) {
    return {false, QString::fromUtf8(e.what())};
  }
  return {};
}

// The bytes of the value's texts as the file holds them (UTF-8); past the cap only roughly.
qint64 storedSize(const PreferenceValue& value) {
  const auto utf8Size = [](const QString& text) -> qint64 {
    return text.size() > PreferenceStore::kMaxValueBytes ? text.size() : text.toUtf8().size();
  };
  if (const auto* text = std::get_if<QString>(&value)) return utf8Size(*text);
  if (const auto* list = std::get_if<QStringList>(&value)) {
    qint64 size = 0;
    for (const QString& item : *list) {
      size += utf8Size(item);
      if (size > PreferenceStore::kMaxValueBytes) break;
    }
    return size;
  }
  return 0;
}

QCoro::Task<bool> refused() { co_return false; }

template <typename V>
std::optional<V> typed(const Values& values, const QString& key) {
  const auto it = values.constFind(key);
  if (it == values.cend()) return std::nullopt;
  if (const V* v = std::get_if<V>(&*it)) return *v;
  throw PreferenceTypeError(
      QStringLiteral("preference [%1] holds a %2, not a %3")
          .arg(key, preferenceKindName(*it), preferenceKindName(PreferenceValue(V{})))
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
    storeLog().warning(
        QStringLiteral("ignoring preference [%1]: not a value the store holds").arg(key));
  }
  co_return std::shared_ptr<PreferenceStore>(
      new PreferenceStore(std::move(folder), std::move(outcome.values)));
}

QString PreferenceStore::defaultFolder() { return knownFolderPath(KnownFolder::appData); }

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
  if (storedSize(value) > kMaxValueBytes) {
    storeLog().warning(QStringLiteral("refusing the value for [%1]: larger than %2 bytes")
                           .arg(key)
                           .arg(kMaxValueBytes));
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

QCoro::Task<bool> PreferenceStore::retainOnly(QStringList kept) {
  return change([kept](Values& values) {
    for (auto it = values.begin(); it != values.end();) {
      it = kept.contains(it.key()) ? std::next(it) : values.erase(it);
    }
  });
}

QCoro::Task<bool> PreferenceStore::change(std::function<void(Values&)> edit) {
  const auto self = shared_from_this();  // kept alive until the change is done
  const SerialQueue::Lock turn = co_await queue_.lock();

  Values next = values_;
  edit(next);
  const QString folder = folder_;
  const QString path = filePath();
  const QByteArray bytes = encodePreferenceFile(next);
  if (bytes.size() > kMaxFileBytes) {
    // A file this large would count as damaged at the next start.
    storeLog().warning(QStringLiteral("cannot write [%1]: the preferences would exceed %2 bytes")
                           .arg(path)
                           .arg(kMaxFileBytes));
    co_return false;
  }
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
