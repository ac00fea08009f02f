#include "core/platform/allocator_tuning.h"

#include <malloc.h>

namespace velmorin {

void tuneAllocatorForIdle() {
  // Two allocation arenas for all threads instead of up to eight per core: memory a thread frees
  // stays in its own arena, so fewer arenas hold less of it at idle.
  mallopt(M_ARENA_MAX, 2);
  // Blocks from 128 kB up come from the system and go back to it when freed; without fixed
  // thresholds the allocator raises them to the largest block freed so far (start-up's images and
  // replies), and such blocks then stay in the heap. Free space at the heap's top is given back
  // from 1 MB up, so the renderer's per-frame buffers do not grow and shrink the heap each frame.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  mallopt(M_TRIM_THRESHOLD, 1024 * 1024);
}

}  // namespace velmorin
