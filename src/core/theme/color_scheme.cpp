#include "core/theme/color_scheme.h"

#include "core/theme/tonal_palette.h"

#include <algorithm>
#include <cmath>

namespace velmorin {

ColorScheme ColorScheme::fromSeed(QRgb seed, Brightness brightness) {
  const TonalPalette source = TonalPalette::of(seed);
  const double hue = source.hue();
  // Chromas in L*C*h units: a primary at least as vivid as a typical accent, the rest quieter.
  const TonalPalette p(hue, std::max(source.chroma(), 48.0));
  const TonalPalette s(hue, 20.0);
  const TonalPalette t(std::fmod(hue + 60.0, 360.0), 30.0);
  const TonalPalette n(hue, 5.0);
  const TonalPalette nv(hue, 10.0);
  const TonalPalette e(30.0, 80.0);

  ColorScheme c;
  c.brightness = brightness;
  const bool dark = brightness == Brightness::dark;
  // Tone pairs: (light, dark).
  const auto pick = [dark](const TonalPalette& palette, double light, double darkTone) {
    return palette.tone(dark ? darkTone : light);
  };
  c.primary = pick(p, 40, 80);
  c.onPrimary = pick(p, 100, 20);
  c.primaryContainer = pick(p, 90, 30);
  c.onPrimaryContainer = pick(p, 10, 90);
  c.secondary = pick(s, 40, 80);
  c.onSecondary = pick(s, 100, 20);
  c.secondaryContainer = pick(s, 90, 30);
  c.onSecondaryContainer = pick(s, 10, 90);
  c.tertiary = pick(t, 40, 80);
  c.onTertiary = pick(t, 100, 20);
  c.tertiaryContainer = pick(t, 90, 30);
  c.onTertiaryContainer = pick(t, 10, 90);
  c.error = pick(e, 40, 80);
  c.onError = pick(e, 100, 20);
  c.errorContainer = pick(e, 90, 30);
  c.onErrorContainer = pick(e, 10, 90);
  c.background = pick(n, 98, 6);
  c.onBackground = pick(n, 10, 90);
  c.surface = pick(n, 98, 6);
  c.onSurface = pick(n, 10, 90);
  c.surfaceVariant = pick(nv, 90, 30);
  c.onSurfaceVariant = pick(nv, 30, 80);
  c.surfaceDim = pick(n, 87, 6);
  c.surfaceBright = pick(n, 98, 24);
  c.surfaceContainerLowest = pick(n, 100, 4);
  c.surfaceContainerLow = pick(n, 96, 10);
  c.surfaceContainer = pick(n, 94, 12);
  c.surfaceContainerHigh = pick(n, 92, 17);
  c.surfaceContainerHighest = pick(n, 90, 22);
  c.outline = pick(nv, 50, 60);
  c.outlineVariant = pick(nv, 80, 30);
  c.shadow = n.tone(0);
  c.scrim = n.tone(0);
  c.inverseSurface = pick(n, 20, 90);
  c.onInverseSurface = pick(n, 95, 20);
  c.inversePrimary = pick(p, 80, 40);
  c.surfaceTint = c.primary;
  return c;
}

}  // namespace velmorin
