#include "features/app_update/model/remote_version_entity.h"

#include "features/app_update/model/download_answer.h"

#include <QHashFunctions>
#include <QJsonValue>

#include <cmath>

namespace velmorin {
namespace {

[[noreturn]] void fail(const QString& what) { throw RemoteVersionFormatError(what.toStdString()); }

// The attribute, or nothing when it is absent or null.
std::optional<QJsonValue> attribute(const QJsonObject& o, const char* name) {
  const QJsonValue value = o.value(QLatin1String(name));
  if (value.isUndefined() || value.isNull()) return std::nullopt;
  return value;
}

QJsonValue required(const QJsonObject& o, const char* name) {
  const auto value = attribute(o, name);
  if (!value) fail(QStringLiteral("the version document has no \"%1\"").arg(QLatin1String(name)));
  return *value;
}

QString text(const QJsonValue& value, const char* name) {
  if (!value.isString())
    fail(QStringLiteral("\"%1\" of the version document is not a text").arg(QLatin1String(name)));
  return value.toString();
}

// JSON numbers are doubles: only whole numbers that a double holds exactly are integers.
qint64 integer(const QJsonValue& value, const char* name) {
  constexpr double kLimit = 9007199254740992.0;  // 2^53
  const double number = value.toDouble();
  if (!value.isDouble() || std::trunc(number) != number || std::fabs(number) > kLimit)
    fail(QStringLiteral("\"%1\" of the version document is not an integer")
             .arg(QLatin1String(name)));
  return static_cast<qint64>(number);
}

// A version code: an integer from 0 to kMaxVersionCode; a negative or absurd one is unreadable.
qint64 versionCode(const QJsonValue& value, const char* name) {
  const qint64 code = integer(value, name);
  if (code < 0 || code > kMaxVersionCode)
    fail(QStringLiteral("\"%1\" of the version document is not a version code")
             .arg(QLatin1String(name)));
  return code;
}

}  // namespace

RemoteVersionEntity RemoteVersionEntity::fromDocument(const QJsonObject& o,
                                                      const QDateTime& readAt) {
  RemoteVersionEntity v;
  v.latestVersionName = text(required(o, "latestVersionName"), "latestVersionName");
  v.latestVersionCode = versionCode(required(o, "latestVersionCode"), "latestVersionCode");
  v.updateUrl = text(required(o, "updateUrl"), "updateUrl");
  if (const auto force = attribute(o, "forceUpdate")) {
    if (!force->isBool())
      fail(QStringLiteral("\"forceUpdate\" of the version document is not a boolean"));
    v.forceUpdate = force->toBool();
  }
  if (const auto notes = attribute(o, "releaseNotes"))
    v.releaseNotes = text(*notes, "releaseNotes");
  if (const auto minimum = attribute(o, "minSupportedVersionCode"))
    v.minSupportedVersionCode = versionCode(*minimum, "minSupportedVersionCode");
  v.publishedAt = readAt;
  if (const auto published = attribute(o, "publishedAt")) {
    v.publishedAt = QDateTime::fromString(text(*published, "publishedAt"), Qt::ISODateWithMs);
    if (!v.publishedAt.isValid())
      fail(QStringLiteral("\"publishedAt\" of the version document is not an ISO 8601 time"));
  }
  return v;
}

QString RemoteVersionEntity::toString() const {
  return QStringLiteral(
             "RemoteVersionEntity(latestVersionName: %1, latestVersionCode: %2, forceUpdate: %3, "
             "updateUrl: %4, releaseNotes: %5, minSupportedVersionCode: %6, publishedAt: %7)")
      .arg(latestVersionName, QString::number(latestVersionCode),
           forceUpdate ? QStringLiteral("true") : QStringLiteral("false"), updateUrl,
           releaseNotes.value_or(QStringLiteral("null")), QString::number(minSupportedVersionCode),
           publishedAt.toString(Qt::ISODateWithMs));
}

size_t qHash(const RemoteVersionEntity& v, size_t seed) {
  return qHashMulti(seed, v.latestVersionName, v.latestVersionCode, v.forceUpdate, v.updateUrl,
                    v.releaseNotes.value_or(QString()), v.releaseNotes.has_value(),
                    v.minSupportedVersionCode, v.publishedAt);
}

}  // namespace velmorin
