#pragma once

#include "core/logger/logger.h"
#include "core/state/provider.h"

#include <functional>

namespace velmorin {

/// Opens the support chat page as a full page above the shell. The support chat's subsystem
/// provides it; until its page is part of the build the tap is logged and ignored.
inline const auto supportChatOpenerProvider =
    Provider<std::function<void()>>("supportChatOpenerProvider", [](Ref&) -> std::function<void()> {
      return [] { Logger::named(QStringLiteral("AboutPage")).warning(QStringLiteral("the support chat page is not part of this build")); };
    });

}  // namespace velmorin
