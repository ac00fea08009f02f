#include "core/theme/app_theme.h"

namespace velmorin {

ThemeData AppTheme::lightTheme(const std::optional<ColorScheme>& scheme) const {
  ThemeData data;
  data.scheme = scheme.value_or(ColorScheme::fromSeed(kSeedColor, ColorScheme::Brightness::light));
  data.pageBackground = data.scheme.background;
  data.fontFamily = kFontFamily;
  return data;
}

ThemeData AppTheme::darkTheme(const std::optional<ColorScheme>& scheme) const {
  ThemeData data;
  data.scheme = scheme.value_or(ColorScheme::fromSeed(kSeedColor, ColorScheme::Brightness::dark));
  const bool black = mode_ == AppThemeMode::black;
  if (black) data.scheme = toTrueBlack(data.scheme);
  data.pageBackground = black ? 0xFF000000 : data.scheme.background;
  data.fontFamily = kFontFamily;
  return data;
}

ThemeData AppTheme::themeFor(bool systemIsDark, const std::optional<ColorScheme>& lightScheme,
                             const std::optional<ColorScheme>& darkScheme) const {
  return appThemeModeIsDark(mode_, systemIsDark) ? darkTheme(darkScheme) : lightTheme(lightScheme);
}

ColorScheme AppTheme::toTrueBlack(ColorScheme s) {
  s.surface = 0xFF000000;
  s.background = 0xFF000000;
  s.surfaceDim = 0xFF000000;
  s.surfaceBright = 0xFF2C2C2C;
  s.surfaceContainerLowest = 0xFF000000;
  s.surfaceContainerLow = 0xFF101010;
  s.surfaceContainer = 0xFF161616;
  s.surfaceContainerHigh = 0xFF1E1E1E;
  s.surfaceContainerHighest = 0xFF282828;
  s.onSurface = 0xFFE6E6E6;
  s.onSurfaceVariant = 0xFFB0B0B0;
  s.outline = 0xFF7A7A7A;
  s.outlineVariant = 0xFF2F2F2F;
  s.surfaceTint = 0x00000000;
  return s;
}

}  // namespace velmorin
