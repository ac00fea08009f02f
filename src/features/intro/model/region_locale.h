#pragma once

#include "core/localization/app_locale.h"
#include "core/model/region.h"

#include <QString>

namespace velmorin {

/// A region together with the interface language that goes with it.
struct RegionLocale {
  Region region = Region::other;
  AppLocale locale = AppLocale::en;

  bool operator==(const RegionLocale&) const = default;
};

/// The choice for a two-letter country code, in any case: Russia gives (ru, Russian); any other
/// code, the empty one included, (other, English).
RegionLocale regionLocaleOfCountry(const QString& countryCode);

/// Readable form of a region: "Region.ru".
QString toString(Region region);

}  // namespace velmorin
