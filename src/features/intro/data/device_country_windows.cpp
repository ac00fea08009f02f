#include "features/intro/data/device_country.h"

#include <windows.h>

namespace velmorin {
namespace {

// The user's home location as Windows keeps it ("Region" in the settings); none when unset.
QLocale::Territory userHomeTerritory() {
  const GEOID nation = ::GetUserGeoID(GEOCLASS_NATION);
  if (nation == GEOID_NOT_AVAILABLE) return QLocale::AnyTerritory;
  wchar_t code[8] = {};
  const int length = ::GetGeoInfoW(nation, GEO_ISO2, code, int(std::size(code)), 0);
  if (length <= 1) return QLocale::AnyTerritory;
  return QLocale::codeToTerritory(QString::fromWCharArray(code, length - 1));
}

}  // namespace

QString countryCodeOfSystemTimeZone() {
  DYNAMIC_TIME_ZONE_INFORMATION zone{};
  if (::GetDynamicTimeZoneInformation(&zone) == TIME_ZONE_ID_INVALID ||
      zone.TimeZoneKeyName[0] == 0)
    throw NoTimeZoneCountryError("the system's time zone is unknown");
  const QByteArray windowsId = QString::fromWCharArray(zone.TimeZoneKeyName).toLatin1();
  return countryCodeOfWindowsZone(windowsId, userHomeTerritory());
}

}  // namespace velmorin
