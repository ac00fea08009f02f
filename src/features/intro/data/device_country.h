#pragma once

#include "core/state/provider.h"

#include <QLocale>
#include <QString>

#include <functional>
#include <stdexcept>

class QTimeZone;

namespace velmorin {

/// The time zone names no country (UTC, Etc/GMT+3) or is unknown.
class NoTimeZoneCountryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// The two-letter country code of `zone` ("RU" for Europe/Moscow); throws
/// NoTimeZoneCountryError when the zone has none.
QString countryCodeOfTimeZone(const QTimeZone& zone);
/// The country of a Windows time zone (its registry name, "W. Europe Standard Time") for a user
/// whose home country is `userTerritory`: that country when the zone is one of its zones, else
/// the country of the zone's main location. Throws NoTimeZoneCountryError.
QString countryCodeOfWindowsZone(const QByteArray& windowsId, QLocale::Territory userTerritory);
/// The same for the device's time zone. Windows: its zone and the user's home location.
QString countryCodeOfSystemTimeZone();

/// Gives the country code of the device's time zone, or throws when it has none.
using TimeZoneCountryLookup = std::function<QString()>;

/// The look-up of the device's time-zone country. Tests override it to choose the country.
inline const auto timeZoneCountryProvider = Provider<TimeZoneCountryLookup>(
    "timeZoneCountryProvider",
    [](Ref&) -> TimeZoneCountryLookup { return countryCodeOfSystemTimeZone; });

}  // namespace velmorin
