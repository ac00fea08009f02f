#include "features/proxy/model/ip_info.h"

#include <QHashFunctions>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>

#include <cmath>

namespace velmorin {

namespace {

// Reads the members of one service's answer; every failure names that service.
class Reader {
 public:
  Reader(const QJsonObject& json, const char* service) : json_(json), service_(service) {}

  [[noreturn]] void fail() const {
    throw IpInfoFormatError(QStringLiteral("invalid json for ") + QLatin1String(service_));
  }

  QJsonValue member(const char* key) const {
    const auto it = json_.constFind(QLatin1String(key));
    if (it == json_.constEnd()) fail();
    return *it;
  }

  QString text(const char* key) const {
    const QJsonValue value = member(key);
    if (!value.isString()) fail();
    return value.toString();
  }

  std::optional<QString> textOrNull(const char* key) const {
    const QJsonValue value = member(key);
    if (value.isNull()) return std::nullopt;
    if (!value.isString()) fail();
    return value.toString();
  }

  /// A whole number written in decimal, or absent for null.
  std::optional<QString> wholeNumberOrNull(const char* key) const {
    const QJsonValue value = member(key);
    if (value.isNull()) return std::nullopt;
    if (!value.isDouble()) fail();
    const double number = value.toDouble();
    if (std::trunc(number) != number || std::abs(number) > 9007199254740992.0) fail();
    return QString::number(static_cast<qint64>(number));
  }

  /// An object, or an empty one for null.
  QJsonObject objectOrNull(const char* key) const {
    const QJsonValue value = member(key);
    if (value.isNull()) return {};
    if (!value.isObject()) fail();
    return value.toObject();
  }

 private:
  const QJsonObject& json_;
  const char* service_;
};

// The text form of any JSON value: texts as they are, whole numbers without a fraction.
QString textForm(const QJsonValue& value) {
  switch (value.type()) {
    case QJsonValue::String:
      return value.toString();
    case QJsonValue::Bool:
      return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
      const double number = value.toDouble();
      if (std::trunc(number) == number && std::abs(number) <= 9007199254740992.0)
        return QString::number(static_cast<qint64>(number));
      return QString::number(number);
    }
    case QJsonValue::Array:
      return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
      return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    default:
      return {};
  }
}

// The text form of `object[key]`, absent when the member is missing or null.
std::optional<QString> presentMember(const QJsonObject& object, const char* key) {
  const QJsonValue value = object.value(QLatin1String(key));
  if (value.isUndefined() || value.isNull()) return std::nullopt;
  return textForm(value);
}

QJsonValue orNull(const std::optional<QString>& text) {
  return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

QString shown(const std::optional<QString>& text) { return text ? *text : QStringLiteral("null"); }

}  // namespace

IpInfo IpInfo::fromGeoOneJson(const QJsonObject& json) {
  const Reader r(json, "GeoOne");
  return IpInfo{.ip = r.text("ip"),
                .countryCode = r.text("country_code"),
                .region = r.textOrNull("region"),
                .city = r.textOrNull("city"),
                .timezone = r.textOrNull("timezone"),
                .asn = r.textOrNull("asn"),
                .org = r.textOrNull("org")};
}

IpInfo IpInfo::fromGeoTwoJson(const QJsonObject& json) {
  const Reader r(json, "GeoTwo");
  return IpInfo{.ip = r.text("ip"),
                .countryCode = r.text("country_code"),
                .region = r.textOrNull("region"),
                .city = r.textOrNull("city"),
                .timezone = r.textOrNull("timezone"),
                .asn = r.wholeNumberOrNull("asn"),
                .org = r.textOrNull("asn_organization")};
}

IpInfo IpInfo::fromGeoThreeJson(const QJsonObject& json, const QString& serviceUrl) {
  const QJsonValue success = json.value(QLatin1String("success"));
  if (success.isBool() && !success.toBool()) {
    const QJsonValue message = json.value(QLatin1String("message"));
    const QString detail = message.isUndefined() || message.isNull()
                               ? QStringLiteral("Unknown error")
                               : textForm(message);
    throw IpInfoFormatError(QUrl(serviceUrl).host() + QStringLiteral(" returned an error: ") +
                            detail);
  }
  const Reader r(json, "GeoThree");
  IpInfo info{.ip = r.text("ip"),
              .countryCode = r.text("country_code"),
              .region = r.textOrNull("region"),
              .city = r.textOrNull("city")};
  const QJsonObject connection = r.objectOrNull("connection");
  const QJsonObject timezone = r.objectOrNull("timezone");
  const QJsonValue zoneId = timezone.value(QLatin1String("id"));
  if (!zoneId.isUndefined() && !zoneId.isNull()) {
    if (!zoneId.isString()) r.fail();
    info.timezone = zoneId.toString();
  }
  info.asn = presentMember(connection, "asn");
  info.org = presentMember(connection, "org");
  return info;
}

IpInfo IpInfo::fromGeoFourJson(const QJsonObject& json) {
  const Reader r(json, "GeoFour");
  return IpInfo{.ip = r.text("ip"),
                .countryCode = r.text("country"),
                .region = r.textOrNull("region"),
                .city = r.textOrNull("city"),
                .timezone = r.textOrNull("timezone"),
                .org = r.textOrNull("org")};
}

QJsonObject IpInfo::toJson() const {
  return QJsonObject{{QStringLiteral("ip"), ip},
                     {QStringLiteral("countryCode"), countryCode},
                     {QStringLiteral("region"), orNull(region)},
                     {QStringLiteral("city"), orNull(city)},
                     {QStringLiteral("timezone"), orNull(timezone)},
                     {QStringLiteral("asn"), orNull(asn)},
                     {QStringLiteral("org"), orNull(org)}};
}

QString IpInfo::toString() const {
  return QStringLiteral(
             "IpInfo(ip: %1, countryCode: %2, region: %3, city: %4, timezone: %5, "
             "asn: %6, org: %7)")
      .arg(ip, countryCode, shown(region), shown(city), shown(timezone), shown(asn), shown(org));
}

size_t qHash(const IpInfo& info, size_t seed) {
  const auto part = [](const std::optional<QString>& text) { return text ? *text : QString(); };
  return qHashMulti(seed, info.ip, info.countryCode, part(info.region), part(info.city),
                    part(info.timezone), part(info.asn), part(info.org), bool(info.region),
                    bool(info.city), bool(info.timezone), bool(info.asn), bool(info.org));
}

}  // namespace velmorin
