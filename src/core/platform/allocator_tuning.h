#pragma once

namespace velmorin {

/// Sets the memory allocator up for a long-running client that is idle most of the time: called
/// first thing in the entry routine. Does nothing where the allocator has no such settings.
void tuneAllocatorForIdle();

}  // namespace velmorin
