#pragma once

#include "core/async/clock.h"
#include "core/state/provider.h"

namespace velmorin {

/// The clock every provider and service waits on. Tests override it with a FakeClock:
/// `clockProvider.overrideWithValue(&fakeClock)`.
inline const auto clockProvider =
    Provider<Clock*>("clockProvider", [](Ref&) { return &Clock::system(); });

}  // namespace velmorin
