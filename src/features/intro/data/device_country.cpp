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

QString countryCodeOfSystemTimeZone() { return countryCodeOfTimeZone(QTimeZone::systemTimeZone()); }

}  // namespace velmorin
