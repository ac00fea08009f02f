#include "features/intro/model/region_locale.h"

namespace velmorin {

RegionLocale regionLocaleOfCountry(const QString& countryCode) {
  if (countryCode.toUpper() == QLatin1String("RU")) return {Region::ru, AppLocale::ru};
  return {Region::other, AppLocale::en};
}

QString toString(Region region) { return QStringLiteral("Region.") + regionName(region); }

}  // namespace velmorin
