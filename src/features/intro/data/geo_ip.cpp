#include "features/intro/data/geo_ip.h"

#include "build_settings.h"

namespace velmorin {

QString GeoIp::userAgent() {
  return QStringLiteral(
      "Mozilla/5.0 (Windows NT 10.0; Win64; x64; rv:123.0) Gecko/20100101 Firefox/123.0");
}

QString geoIpUrlSetting() { return QString::fromUtf8(settings::kGeoIpUrl); }

}  // namespace velmorin
