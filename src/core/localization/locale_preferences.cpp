#include "core/localization/locale_preferences.h"

#include "core/localization/current_translations.h"
#include "core/localization/locale_preference.h"
#include "core/localization/translations.h"
#include "core/preferences/shared_preferences.h"

namespace velmorin {

AppLocale LocalePreferences::build() {
  const auto store = ref().watch(sharedPreferencesProvider).requireValue();
  return readLocalePreference(*store, logger());
}

QCoro::Task<> LocalePreferences::changeLocale(AppLocale locale) {
  setState(locale);
  const auto store = ref().read(sharedPreferencesProvider).requireValue();
  co_await writeLocalePreference(*store, locale);
}

std::shared_ptr<const Translations> buildCurrentTranslations(Ref& ref) {
  return buildTranslations(ref.watch(localePreferencesProvider));
}

ProviderSubscription followTranslations(ProviderContainer& container) {
  return container.listen(
      translationsProvider,
      [](const std::shared_ptr<const Translations>& root) {
        CurrentTranslations::instance().setRoot(root);
      },
      true);
}

}  // namespace velmorin
