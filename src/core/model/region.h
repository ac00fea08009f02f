#pragma once

#include <QString>

#include <array>
#include <functional>
#include <optional>

namespace velmorin {

/// Value of the engine option "region"; stored by its name.
enum class Region { ru, cn, ir, af, id, other };

inline constexpr std::array<Region, 6> kAllRegions{Region::ru, Region::cn, Region::ir,
                                                   Region::af, Region::id, Region::other};

/// The stored name ("ru", ..., "other").
QString regionName(Region region);
/// The region of a stored name, or none for an unknown name.
std::optional<Region> regionFromName(const QString& name);

/// The translation key of a region's display text ("settings.general.regions.ru").
QString regionTextKey(Region region);
/// The display text of a region, read through `textOf` (translation key -> text of the current
/// locale).
QString presentRegion(Region region, const std::function<QString(const QString& key)>& textOf);

}  // namespace velmorin
