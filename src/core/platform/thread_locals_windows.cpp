#include "core/platform/thread_locals.h"

#include <cxxabi.h>

namespace velmorin {

namespace {

void keepNothing(void*) {}
char nothing;

}  // namespace

// With the mingw runtime both the storage of thread_local objects (emulated TLS) and the list of
// their destructors (the C++ library's) hang on POSIX thread keys, and a thread's end runs the
// keys' cleanups in the order the keys were made. The storage's key is made when the first
// thread_local of the process is touched, the destructors' key only when a thread_local with a
// destructor is made, after its storage. So, left alone, a thread's end frees the storage first
// and every destructor then runs on freed memory (Qt's JIT stack of a thread that matched a
// regular expression, for one). A destructor that faults there is caught by the loader, which
// leaves the thread library's key lock taken, and the process never exits: the C++ library's
// cleanup at exit waits for that lock. Registering one destructor before any thread_local is
// touched makes the destructors' key the first, so a thread's destructors run before its
// storage goes.
void orderThreadLocalDestructors() { abi::__cxa_thread_atexit(keepNothing, &nothing, nullptr); }

}  // namespace velmorin
