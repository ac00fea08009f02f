#include "bootstrap/boot_colors.h"

#include "core/theme/app_theme.h"

#include <cmath>

namespace velmorin {

ColorScheme bootstrapScheme(ColorScheme::Brightness brightness, bool trueBlack) {
  ColorScheme scheme = ColorScheme::fromSeed(kBootSeedColor, brightness);
  return trueBlack ? AppTheme::toTrueBlack(scheme) : scheme;
}

bool bootstrapIsDark(AppThemeMode mode, bool systemIsDark) {
  return appThemeModeIsDark(mode, systemIsDark);
}

BootColors BootColors::fromScheme(const ColorScheme& s, bool trueBlack) {
  const bool dark = s.isDark();
  BootColors c;
  c.background = trueBlack ? 0xFF000000 : s.surface;
  c.surface =
      !dark ? s.surfaceContainerLowest : (trueBlack ? s.surfaceContainerLow : s.surfaceContainer);
  c.header = dark ? s.surfaceContainerHigh : s.surfaceContainer;
  c.border = s.outlineVariant;
  c.accent = s.primary;
  c.text = s.onSurface;
  c.muted = s.onSurfaceVariant;
  c.success = dark ? 0xFF66BB6A : 0xFF2E7D32;
  c.warning = dark ? 0xFFFFB300 : 0xFFB26A00;
  c.error = dark ? 0xFFEF5350 : s.error;
  c.shadow = qRgba(0, 0, 0, dark ? qRound(0.45 * 255) : qRound(0.08 * 255));
  return c;
}

BootColors BootColors::lerp(const BootColors& a, const BootColors& b, double t) {
  const auto mix = [t](QRgb x, QRgb y) {
    const auto ch = [t](int p, int q) { return static_cast<int>(std::lround(p + (q - p) * t)); };
    return qRgba(ch(qRed(x), qRed(y)), ch(qGreen(x), qGreen(y)), ch(qBlue(x), qBlue(y)),
                 ch(qAlpha(x), qAlpha(y)));
  };
  BootColors c;
#define VELMORIN_BOOT_COLOR_MIX(field) c.field = mix(a.field, b.field);
  VELMORIN_BOOT_COLOR_FIELDS(VELMORIN_BOOT_COLOR_MIX)
#undef VELMORIN_BOOT_COLOR_MIX
  return c;
}

}  // namespace velmorin
