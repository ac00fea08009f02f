#pragma once

#include <QRgb>
#include <QString>

namespace velmorin {

// Every colour role of a scheme, in one list: X(role).
// clang-format off
#define VELMORIN_COLOR_ROLES(X)                                                               \
  X(primary) X(onPrimary) X(primaryContainer) X(onPrimaryContainer)                           \
  X(secondary) X(onSecondary) X(secondaryContainer) X(onSecondaryContainer)                   \
  X(tertiary) X(onTertiary) X(tertiaryContainer) X(onTertiaryContainer)                       \
  X(error) X(onError) X(errorContainer) X(onErrorContainer)                                   \
  X(background) X(onBackground) X(surface) X(onSurface) X(surfaceVariant) X(onSurfaceVariant) \
  X(surfaceDim) X(surfaceBright) X(surfaceContainerLowest) X(surfaceContainerLow)             \
  X(surfaceContainer) X(surfaceContainerHigh) X(surfaceContainerHighest)                      \
  X(outline) X(outlineVariant) X(shadow) X(scrim)                                             \
  X(inverseSurface) X(onInverseSurface) X(inversePrimary) X(surfaceTint)
// clang-format on

/// The colour roles of one brightness, as 32-bit ARGB values.
struct ColorScheme {
  enum class Brightness { light, dark };

  Brightness brightness = Brightness::light;
#define VELMORIN_DECLARE_ROLE(role) QRgb role = 0;
  VELMORIN_COLOR_ROLES(VELMORIN_DECLARE_ROLE)
#undef VELMORIN_DECLARE_ROLE

  bool isDark() const { return brightness == Brightness::dark; }

  /// The scheme that a seed colour gives: a primary palette of the seed's hue, a quieter
  /// secondary palette of the same hue, a tertiary palette turned 60 degrees, near-grey
  /// neutral palettes tinted with the hue, and a fixed red error palette. Each role takes a
  /// tone of its palette: dark tones for content on light surfaces, light tones in the dark.
  static ColorScheme fromSeed(QRgb seed, Brightness brightness);

  /// Calls `fn(name, value)` for every role in list order.
  template <typename Fn>
  void forEachRole(Fn&& fn) const {
#define VELMORIN_VISIT_ROLE(role) fn(QStringLiteral(#role), role);
    VELMORIN_COLOR_ROLES(VELMORIN_VISIT_ROLE)
#undef VELMORIN_VISIT_ROLE
  }

  friend bool operator==(const ColorScheme&, const ColorScheme&) = default;
};

}  // namespace velmorin
