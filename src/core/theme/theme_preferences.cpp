#include "core/theme/theme_preferences.h"

#include "core/theme/text_preference_store.h"

namespace velmorin {

ThemePreferences::ThemePreferences(TextPreferenceStore& store, QObject* parent)
    : QObject(parent),
      store_(store),
      mode_(appThemeModeFromName(
          store.getString(QString::fromLatin1(kThemeModeKey)).value_or(QString()))) {}

QCoro::Task<> ThemePreferences::changeThemeMode(AppThemeMode mode) {
  if (mode_ != mode) {
    mode_ = mode;
    Q_EMIT modeChanged();
  }
  co_await store_.setString(QString::fromLatin1(kThemeModeKey), appThemeModeName(mode));
}

}  // namespace velmorin
