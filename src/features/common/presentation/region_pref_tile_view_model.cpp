#include "features/common/presentation/region_pref_tile_view_model.h"

#include "core/async/fire_and_forget.h"
#include "core/localization/locale_preferences.h"
#include "core/localization/translations.h"
#include "features/common/notifier/region_choice.h"
#include "features/config_option/data/config_options.h"

#include <QVariantMap>

namespace velmorin {

void RegionTileViewModel::bind() {
  watch(translationsProvider, [this](const std::shared_ptr<const Translations>& root) {
    translations_ = root;
    Q_EMIT changed();
  });
  watch(ConfigOptions::region, [this](Region region) {
    region_ = region;
    Q_EMIT changed();
  });
}

QString RegionTileViewModel::textOf(Region region) const {
  if (!translations_) return {};
  return presentRegion(region, [this](const QString& key) {
    const auto value = (*translations_)[key];
    return value ? value->text() : QString();
  });
}

QString RegionTileViewModel::regionText() const { return textOf(region_); }

QVariantList RegionTileViewModel::regions() const {
  QVariantList list;
  for (Region region : kAllRegions) {
    list.append(QVariantMap{{QStringLiteral("code"), regionName(region)},
                            {QStringLiteral("text"), textOf(region)}});
  }
  return list;
}

void RegionTileViewModel::changeRegion(const QString& code) {
  const auto region = regionFromName(code);
  if (!region || !isBound()) return;
  fireAndForget(velmorin::changeRegion(container(), *region));
}

}  // namespace velmorin
