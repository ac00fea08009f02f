#pragma once

#include "core/state/async_provider.h"

#include <QCoroTask>

namespace velmorin {

/// Whether the client runs on a TV device, where the sign-in page shows its remote-control view.
/// A desktop never is one: the answer is false at once and never fails.
QCoro::Task<bool> detectTvDevice();

inline const auto isTvDeviceProvider =
    FutureProvider<bool>("isTvDeviceProvider", [](Ref) { return detectTvDevice(); });

}  // namespace velmorin
