#pragma once

#include "core/state/provider.h"
#include "singbox/service/singbox_service.h"

#include <memory>

namespace velmorin {

/// The engine service, created on first read and kept for the whole run.
inline const auto singboxServiceProvider = Provider<std::shared_ptr<SingboxService>>(
    "singboxServiceProvider", [](Ref&) { return SingboxService::create(); });

}  // namespace velmorin
