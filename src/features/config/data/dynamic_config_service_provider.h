#pragma once

#include "core/state/provider.h"
#include "features/config/data/dynamic_config_service.h"

#include <memory>

namespace velmorin {

/// The configuration builder the connection uses; tests override it (a fixed random draw).
inline const auto dynamicConfigServiceProvider =
    Provider<std::shared_ptr<const DynamicConfigService>>("dynamicConfigServiceProvider", [](Ref&) {
      return std::make_shared<const DynamicConfigService>();
    });

}  // namespace velmorin
