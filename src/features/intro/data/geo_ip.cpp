#include "features/intro/data/geo_ip.h"

#include "build_settings.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <stdexcept>

namespace velmorin {

QString GeoIp::userAgent() {
  return QStringLiteral(
      "Mozilla/5.0 (Windows NT 10.0; Win64; x64; rv:123.0) Gecko/20100101 Firefox/123.0");
}

QString GeoIp::countryCode(const QByteArray& answer) {
  const QJsonDocument document = QJsonDocument::fromJson(answer);
  if (!document.isObject()) throw std::runtime_error("the geo-IP answer is no JSON object");
  return document.object().value(QLatin1String("country_code")).toString();
}

QString geoIpUrlSetting() { return QString::fromUtf8(settings::kGeoIpUrl); }

}  // namespace velmorin
