#pragma once

#include <QString>

#include <array>

namespace velmorin {

class Translations;

/// The appearance the user chose. Stored by name under the preference "theme_mode".
/// `system` follows the operating system; `dark` and `black` both use the dark theme, `black`
/// with true-black surfaces.
enum class AppThemeMode { system, light, dark, black };

inline constexpr std::array<AppThemeMode, 4> kAppThemeModes = {
    AppThemeMode::system, AppThemeMode::light, AppThemeMode::dark, AppThemeMode::black};

/// The preference key of the chosen mode.
inline constexpr char kThemeModeKey[] = "theme_mode";

/// "system", "light", "dark" or "black".
QString appThemeModeName(AppThemeMode mode);
/// The mode of a stored name; nothing stored, or a name that is no mode, reads as `dark`.
AppThemeMode appThemeModeFromName(const QString& name);
/// Whether the mode uses the dark theme; `system` answers with `systemIsDark`.
bool appThemeModeIsDark(AppThemeMode mode, bool systemIsDark);
/// The translation key of the mode's display text ("settings.general.themeModes.black").
QString appThemeModeTextKey(AppThemeMode mode);
/// The mode's display text in the language of `t` ("Black Mode").
QString presentAppThemeMode(AppThemeMode mode, const Translations& t);

}  // namespace velmorin
