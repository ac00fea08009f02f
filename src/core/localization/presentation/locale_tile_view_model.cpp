#include "core/localization/presentation/locale_tile_view_model.h"

#include "core/async/fire_and_forget.h"
#include "core/localization/locale_preferences.h"

namespace velmorin {

void LocaleTileViewModel::bind() {
  watch(localePreferencesProvider, [this](AppLocale locale) {
    const QString code = languageCode(locale);
    if (code == locale_) return;
    locale_ = code;
    Q_EMIT localeChanged();
  });
}

void LocaleTileViewModel::changeLocale(const QString& code) {
  const auto locale = appLocaleFromName(code);
  if (!locale || !isBound()) return;
  fireAndForget(notifier(localePreferencesProvider).changeLocale(*locale));
}

}  // namespace velmorin
