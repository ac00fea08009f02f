#include "features/per_app_proxy/model/per_app_proxy_mode_texts.h"

#include "core/localization/translations.h"

namespace velmorin {

PerAppProxyModeTexts present(PerAppProxyMode mode, const Translations& t) {
  const auto& modes = t.settings().network().perAppProxyModes();
  switch (mode) {
    case PerAppProxyMode::include:
      return {modes.include(), modes.includeMsg()};
    case PerAppProxyMode::exclude:
      return {modes.exclude(), modes.excludeMsg()};
    case PerAppProxyMode::off:
      break;
  }
  return {modes.off(), modes.offMsg()};
}

}  // namespace velmorin
