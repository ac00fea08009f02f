#include "core/platform/thread_locals.h"

namespace velmorin {

// The C library runs a thread's thread_local destructors before it frees their storage.
void orderThreadLocalDestructors() {}

}  // namespace velmorin
