#include "core/theme/theme_preferences.h"

#include "core/preferences/preference_store.h"

namespace velmorin {

ThemePreferences::ThemePreferences(PreferenceStore& store, QObject* parent)
    : QObject(parent), store_(store), mode_(read(store)) {}

AppThemeMode ThemePreferences::read(const PreferenceStore& store) {
  try {
    return appThemeModeFromName(
        store.getString(QString::fromLatin1(kThemeModeKey)).value_or(QString()));
  } catch (const PreferenceTypeError&) {
    return AppThemeMode::dark;  // a value of another kind is no mode's name either
  }
}

QCoro::Task<> ThemePreferences::changeThemeMode(AppThemeMode mode) {
  if (mode_ != mode) {
    mode_ = mode;
    Q_EMIT modeChanged();
  }
  const QString name = appThemeModeName(mode);
  const Logger& log = logger();  // this object is not used once the write is under way
  if (!co_await store_.setString(QString::fromLatin1(kThemeModeKey), name)) {
    log.warning(QStringLiteral("theme mode [%1] could not be stored").arg(name));
  }
}

}  // namespace velmorin
