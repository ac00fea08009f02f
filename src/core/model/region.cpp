#include "core/model/region.h"

namespace velmorin {

QString regionName(Region region) {
  switch (region) {
    case Region::ru:
      return QStringLiteral("ru");
    case Region::cn:
      return QStringLiteral("cn");
    case Region::ir:
      return QStringLiteral("ir");
    case Region::af:
      return QStringLiteral("af");
    case Region::id:
      return QStringLiteral("id");
    case Region::other:
      return QStringLiteral("other");
  }
  return QStringLiteral("other");
}

std::optional<Region> regionFromName(const QString& name) {
  for (Region region : kAllRegions) {
    if (regionName(region) == name) return region;
  }
  return std::nullopt;
}

QString regionTextKey(Region region) {
  return QStringLiteral("settings.general.regions.") + regionName(region);
}

QString presentRegion(Region region, const std::function<QString(const QString& key)>& textOf) {
  return textOf(regionTextKey(region));
}

}  // namespace velmorin
