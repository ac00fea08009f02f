#include "features/intro/notifier/auto_region_selection.h"

#include "core/http_client/app_http_client.h"
#include "core/localization/locale_preferences.h"
#include "core/logger/logger.h"
#include "core/model/failure.h"
#include "core/state/clock_provider.h"
#include "features/common/notifier/region_choice.h"
#include "features/config_option/data/config_options.h"
#include "features/intro/data/device_country.h"
#include "features/intro/data/geo_ip.h"
#include "features/intro/model/region_locale.h"

#include <stdexcept>

namespace velmorin {

Logger& introLog() { return Logger::named(QStringLiteral("IntroPage")); }

namespace {

QString choiceText(const RegionLocale& choice) {
  return QStringLiteral("Region: ") + toString(choice.region) + QStringLiteral(" Locale: ") +
         toString(choice.locale);
}

// The country of the device's time zone decides; throws when anything fails.
QCoro::Task<> selectFromTimeZone(ProviderContainer& container) {
  const TimeZoneCountryLookup lookup = container.read(timeZoneCountryProvider);
  const RegionLocale choice = regionLocaleOfCountry(lookup());
  introLog().debug(QStringLiteral("Timezone ") + choiceText(choice));
  co_await changeRegion(container, choice.region);
  co_await container.notifier(localePreferencesProvider).changeLocale(choice.locale);
}

// The country the geo-IP service reports decides; throws when the request or a write fails.
QCoro::Task<> selectFromGeoIp(ProviderContainer& container) {
  const QString url = container.read(geoIpUrlProvider);
  // A client of its own: short limits, no proxy port (the engine is not running yet).
  AppHttpClient client(GeoIp::userAgent(), *container.read(clockProvider), nullptr,
                       HttpClientOptions{.timeout = GeoIp::kTimeout, .logRequests = true});
  const HttpResponse response = co_await client.get(url);
  if (response.statusCode != 200) {
    introLog().warning(QStringLiteral("Request failed with status: ") +
                       QString::number(response.statusCode));
    co_return;
  }
  // The answer holds the user's address and place: it never goes into an error or the log.
  const RegionLocale choice = regionLocaleOfCountry(GeoIp::countryCode(response.body));
  introLog().debug(choiceText(choice));
  co_await container.notifier(ConfigOptions::region).update(choice.region);
  co_await container.notifier(localePreferencesProvider).changeLocale(choice.locale);
}

}  // namespace

// Both failures are expected (an unknown time zone, no network): the message and the error, no
// stack trace.
QCoro::Task<> autoSelectRegion(ProviderContainer& container) {
  bool chosen = false;
  try {
    co_await selectFromTimeZone(container);
    chosen = true;
  } catch (...) {
    introLog().warning(QStringLiteral("Could not get the local country code based on timezone"),
                       AnyError::current());
  }
  if (chosen) co_return;
  try {
    co_await selectFromGeoIp(container);
  } catch (...) {
    introLog().warning(QStringLiteral("Could not get the local country code from ip"),
                       AnyError::current());
  }
}

}  // namespace velmorin
