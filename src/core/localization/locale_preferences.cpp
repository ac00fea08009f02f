#include "core/localization/locale_preferences.h"

#include "core/localization/boot_translations.h"
#include "core/localization/current_translations.h"
#include "core/localization/locale_preference.h"
#include "core/localization/translations.h"
#include "core/preferences/shared_preferences.h"

namespace velmorin {

AppLocale LocalePreferences::build() {
  // Start-up cut short ("Launch as is" after an early step failed) shows the application before
  // the store is loaded, or with a store that failed to load: it then keeps the boot screens'
  // language, and follows the store once it is there.
  const AsyncValue<std::shared_ptr<PreferenceStore>> store = ref().watch(sharedPreferencesProvider);
  if (!store.hasValue()) return bootTranslations()->locale();
  return readLocalePreference(**store.valueOrNull(), logger());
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
