#include "core/theme/theme_preferences.h"

#include "core/preferences/preference_store.h"
#include "core/preferences/shared_preferences.h"

namespace velmorin {

AppThemeMode ThemePreferences::build() {
  store_ = ref().watch(sharedPreferencesProvider).requireValue();
  return read(*store_);
}

AppThemeMode ThemePreferences::read(const PreferenceStore& store) {
  try {
    return appThemeModeFromName(
        store.getString(QString::fromLatin1(kThemeModeKey)).value_or(QString()));
  } catch (const PreferenceTypeError&) {
    return AppThemeMode::dark;  // a value of another kind is no mode's name either
  }
}

QCoro::Task<> ThemePreferences::changeThemeMode(AppThemeMode mode) {
  state();  // builds first: the store is known from here on
  setState(mode);
  // Nothing of this object is used once the write is under way.
  const std::shared_ptr<PreferenceStore> store = store_;
  const Logger& log = logger();
  const QString name = appThemeModeName(mode);
  const bool stored = co_await store->setString(QString::fromLatin1(kThemeModeKey), name);
  if (!stored) {
    log.warning(QStringLiteral("theme mode [%1] could not be stored").arg(name));
  }
}

}  // namespace velmorin
