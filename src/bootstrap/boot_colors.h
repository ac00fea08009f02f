#pragma once

// Colours of the boot screens: a scheme from the boot seed colour (true black on request) and
// the boot colours derived from it. The boot screens run before the preferences and the
// application's theme are loaded.

#include "core/theme/app_theme_mode.h"
#include "core/theme/color_scheme.h"

#include <QRgb>

namespace velmorin {

inline constexpr QRgb kBootSeedColor = 0xFF293CA0;

/// The boot screens' colour scheme for a brightness; surfaces true black with `trueBlack`.
ColorScheme bootstrapScheme(ColorScheme::Brightness brightness, bool trueBlack);
/// Whether the boot screens are dark for `mode` (system: `systemIsDark`), and whether true black.
bool bootstrapIsDark(AppThemeMode mode, bool systemIsDark);

// clang-format off
#define VELMORIN_BOOT_COLOR_FIELDS(X) \
  X(background) X(surface) X(header) X(border) X(accent) X(text) X(muted) X(success) X(warning) X(error) X(shadow)
// clang-format on

struct BootColors {
#define VELMORIN_BOOT_COLOR_FIELD(field) QRgb field = 0;
  VELMORIN_BOOT_COLOR_FIELDS(VELMORIN_BOOT_COLOR_FIELD)
#undef VELMORIN_BOOT_COLOR_FIELD

  static BootColors fromScheme(const ColorScheme& scheme, bool trueBlack);
  /// Each field blended linearly from `a` (t = 0) to `b` (t = 1).
  static BootColors lerp(const BootColors& a, const BootColors& b, double t);

  template <typename Fn>
  void forEachField(Fn&& fn) const {
#define VELMORIN_BOOT_COLOR_VISIT(field) fn(QStringLiteral(#field), field);
    VELMORIN_BOOT_COLOR_FIELDS(VELMORIN_BOOT_COLOR_VISIT)
#undef VELMORIN_BOOT_COLOR_VISIT
  }
  friend bool operator==(const BootColors&, const BootColors&) = default;
};

}  // namespace velmorin
