#pragma once

#include "core/async/clock.h"
#include "core/localization/locale_preferences.h"
#include "core/preferences/prefs_test_support.h"
#include "core/state/clock_provider.h"
#include "features/config_option/data/config_options.h"
#include "features/intro/data/device_country.h"
#include "features/intro/data/geo_ip.h"
#include "support/fake_clock.h"

#include <optional>
#include <vector>

namespace velmorin::intro_test {

using prefs_test::run;

/// The overrides of the intro's outside world: the time-zone country the test sets (none: the
/// zone has no country) and the geo-IP URL it sets.
class IntroWorld {
 public:
  std::vector<Override> introOverrides() {
    return {timeZoneCountryProvider.overrideWithValue(TimeZoneCountryLookup([this] {
              if (!timeZoneCountry)
                throw NoTimeZoneCountryError("the time zone UTC has no country");
              return *timeZoneCountry;
            })),
            geoIpUrlProvider.overrideWith([this](Ref&) { return geoIpUrl; })};
  }

  std::optional<QString> timeZoneCountry;
  QString geoIpUrl = QStringLiteral("http://127.0.0.1:9/geoip/");
};

/// A temporary preference store, every log record, a fake clock and a container with the
/// intro's world.
class IntroFixture : public prefs_test::PrefsFixture, public IntroWorld {
 protected:
  void SetUp() override {
    PrefsFixture::SetUp();
    const QString folder = dir.path();
    auto all = introOverrides();
    all.push_back(clockProvider.overrideWithValue(&clock));
    all.push_back(sharedPreferencesProvider.overrideWith(
        [folder](Ref) { return loadSharedPreferences(folder); }));
    container = std::make_unique<ProviderContainer>(std::move(all));
    run(container->future(sharedPreferencesProvider));
  }
  void TearDown() override {
    container.reset();
    PrefsFixture::TearDown();
  }

  Region region() { return container->read(ConfigOptions::region); }
  AppLocale locale() { return container->read(localePreferencesProvider); }
  QString directDns() { return container->read(ConfigOptions::directDnsAddress); }

  /// Region, language and direct DNS address as a user chose them before.
  void chooseBefore(Region r, AppLocale l, const QString& dns) {
    ASSERT_TRUE(run(container->notifier(ConfigOptions::region).update(r)));
    run(container->notifier(localePreferencesProvider).changeLocale(l));
    ASSERT_TRUE(run(container->notifier(ConfigOptions::directDnsAddress).update(dns)));
  }

  FakeClock clock;
  std::unique_ptr<ProviderContainer> container;
};

}  // namespace velmorin::intro_test
