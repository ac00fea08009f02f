#pragma once

namespace velmorin {

/// Makes a thread's end run the destructors of its thread_local objects while those objects
/// still exist. Called first thing in main(), before any thread_local is touched. Does nothing
/// where the runtime keeps that order by itself.
void orderThreadLocalDestructors();

}  // namespace velmorin
