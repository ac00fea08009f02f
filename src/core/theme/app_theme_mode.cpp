#include "core/theme/app_theme_mode.h"

#include "core/localization/translations.h"

namespace velmorin {

QString appThemeModeName(AppThemeMode mode) {
  switch (mode) {
    case AppThemeMode::system:
      return QStringLiteral("system");
    case AppThemeMode::light:
      return QStringLiteral("light");
    case AppThemeMode::dark:
      return QStringLiteral("dark");
    case AppThemeMode::black:
      return QStringLiteral("black");
  }
  return QStringLiteral("dark");
}

AppThemeMode appThemeModeFromName(const QString& name) {
  for (AppThemeMode mode : kAppThemeModes) {
    if (appThemeModeName(mode) == name) return mode;
  }
  return AppThemeMode::dark;
}

bool appThemeModeIsDark(AppThemeMode mode, bool systemIsDark) {
  switch (mode) {
    case AppThemeMode::system:
      return systemIsDark;
    case AppThemeMode::light:
      return false;
    case AppThemeMode::dark:
    case AppThemeMode::black:
      return true;
  }
  return true;
}

QString appThemeModeTextKey(AppThemeMode mode) {
  return QStringLiteral("settings.general.themeModes.") + appThemeModeName(mode);
}

QString presentAppThemeMode(AppThemeMode mode, const Translations& t) {
  const auto value = t[appThemeModeTextKey(mode)];
  return value ? value->text() : appThemeModeName(mode);
}

}  // namespace velmorin
