#include "features/intro/data/device_country.h"

#include <QLocale>
#include <QTimeZone>

namespace velmorin {

QString countryCodeOfTimeZone(const QTimeZone& zone) {
  if (!zone.isValid()) throw NoTimeZoneCountryError("the time zone is unknown");
  const QLocale::Territory territory = zone.territory();
  if (territory == QLocale::AnyTerritory) {
    throw NoTimeZoneCountryError("the time zone " + zone.id().toStdString() + " has no country");
  }
  return QLocale::territoryToCode(territory);
}

QString countryCodeOfWindowsZone(const QByteArray& windowsId, QLocale::Territory userTerritory) {
  // A zone that several countries share ("W. Europe Standard Time") names its main location only.
  if (userTerritory != QLocale::AnyTerritory &&
      !QTimeZone::windowsIdToIanaIds(windowsId, userTerritory).isEmpty())
    return QLocale::territoryToCode(userTerritory);
  const QByteArray main = QTimeZone::windowsIdToDefaultIanaId(windowsId);
  if (main.isEmpty())
    throw NoTimeZoneCountryError("the time zone " + windowsId.toStdString() + " is unknown");
  return countryCodeOfTimeZone(QTimeZone(main));
}

}  // namespace velmorin
