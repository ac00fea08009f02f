#include "features/config_option/model/config_option_section.h"

namespace velmorin {

QString name(ConfigOptionSection section) {
  switch (section) {
    case ConfigOptionSection::warp:
      return QStringLiteral("warp");
    case ConfigOptionSection::fragment:
      return QStringLiteral("fragment");
  }
  return {};
}

QString toString(ConfigOptionSection section) {
  return QStringLiteral("ConfigOptionSection.") + name(section);
}

QString viewKey(ConfigOptionSection section) {
  return QStringLiteral("configOptionSection_") + name(section);
}

std::optional<ConfigOptionSection> configOptionSectionFromName(const QString& name) {
  for (const auto section : {ConfigOptionSection::warp, ConfigOptionSection::fragment}) {
    if (velmorin::name(section) == name) return section;
  }
  return std::nullopt;
}

}  // namespace velmorin
