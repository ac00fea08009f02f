#pragma once

#include "core/preferences/per_app_proxy_mode.h"

#include <QString>

#include <chrono>
#include <optional>

namespace velmorin {

/// The URL test interval's slider: 1 to 60 minutes in 60 divisions.
inline constexpr int kUrlTestSliderMin = 1;
inline constexpr int kUrlTestSliderMax = 60;
inline constexpr int kUrlTestSliderDivisions = 60;

/// Where the slider starts: the interval's whole minutes, limited to 1..60.
int urlTestSliderStart(std::chrono::milliseconds interval);
/// The interval an OK of the slider stores: the position's whole minutes (truncated).
std::chrono::milliseconds urlTestIntervalOfSlider(double position);

/// The port a port tile's dialog closes with: a whole number from 1 to 65535 written without a
/// leading zero; nothing for any other text.
std::optional<qint64> portOfInput(const QString& text);

/// What a change of the per-application tile does: the mode to store (nothing: keep it), then
/// whether the per-application page opens.
struct PerAppTileAction {
  std::optional<PerAppProxyMode> store;
  bool openPage = false;
  friend bool operator==(const PerAppTileAction&, const PerAppTileAction&) = default;
};
/// The tile's switch: on stores exclude and opens the page; off stores off and stays.
PerAppTileAction perAppSwitchToggled(bool on);
/// A tap on the tile: exclude when the mode was off, then the page.
PerAppTileAction perAppTileTapped(PerAppProxyMode current);

/// A duration as its largest whole unit (days, hours, minutes or seconds), rounded, in the
/// words of the language `languageCode` ("17 hours" for 60000 s in "en").
QString approximateDuration(std::chrono::milliseconds duration, const QString& languageCode);

}  // namespace velmorin
