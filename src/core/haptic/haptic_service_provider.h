#pragma once

#include "core/haptic/haptic_service.h"
#include "core/state/provider.h"

#include <memory>

namespace velmorin {

/// The haptic feedback of the run, switched by the stored "haptic_feedback" of the loaded
/// preference store (read when first used). Tests override it with a recording feedback.
std::shared_ptr<HapticService> makeHapticService(Ref& ref);

inline const auto hapticServiceProvider =
    Provider<std::shared_ptr<HapticService>>("hapticServiceProvider", makeHapticService);

}  // namespace velmorin
