#include "core/platform/allocator_tuning.h"

namespace velmorin {

// The process heap of Windows gives freed blocks back by itself; it has no settings to turn.
void tuneAllocatorForIdle() {}

}  // namespace velmorin
