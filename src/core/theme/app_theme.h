#pragma once

#include "core/theme/app_theme_mode.h"
#include "core/theme/color_scheme.h"

#include <QRgb>
#include <QString>

#include <optional>

namespace velmorin {

/// The colour every generated scheme starts from when the system gives no accent colour.
inline constexpr QRgb kSeedColor = 0xFF293CA0;

/// Colours of the connection button (the home screen's theme extension).
struct ConnectionButtonTheme {
  QRgb idleColor = 0xFF4A4D8B;
  QRgb connectedColor = 0xFF44A334;
  friend bool operator==(const ConnectionButtonTheme&, const ConnectionButtonTheme&) = default;
};

/// What the views draw with: the colour scheme, the page background, the font family and the
/// connection button colours.
struct ThemeData {
  ColorScheme scheme;
  QRgb pageBackground = 0;
  QString fontFamily;
  ConnectionButtonTheme connectionButton;
  friend bool operator==(const ThemeData&, const ThemeData&) = default;
};

/// The light and dark themes of one theme mode.
class AppTheme {
 public:
  /// The family name every text style of both themes uses.
  static inline const QString kFontFamily = QStringLiteral("Emoji");

  explicit AppTheme(AppThemeMode mode) : mode_(mode) {}

  AppThemeMode mode() const { return mode_; }
  const QString& fontFamily() const { return kFontFamily; }

  /// The light theme of `scheme` (the system's light accent scheme), or of the seed's light
  /// scheme when there is none.
  ThemeData lightTheme(const std::optional<ColorScheme>& scheme = std::nullopt) const;
  /// The dark theme of `scheme`, or of the seed's dark scheme; made true black in `black` mode,
  /// whose page background is then pure black too.
  ThemeData darkTheme(const std::optional<ColorScheme>& scheme = std::nullopt) const;
  /// The theme the mode shows: the dark theme for `dark` and `black`, the light one for
  /// `light`, and for `system` the one that matches `systemIsDark`.
  ThemeData themeFor(bool systemIsDark, const std::optional<ColorScheme>& lightScheme,
                     const std::optional<ColorScheme>& darkScheme) const;

  /// `scheme` with its surfaces, outlines and surface texts replaced by true-black values; the
  /// accent roles are kept.
  static ColorScheme toTrueBlack(ColorScheme scheme);

 private:
  AppThemeMode mode_;
};

}  // namespace velmorin
