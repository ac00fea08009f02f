#include "core/platform/thread_locals.h"

#include <windows.h>

namespace velmorin {

namespace {

void keepNothing(void*) {}
char nothing;

}  // namespace

// With the mingw runtime the shared C++ library (libstdc++-6.dll, which Qt's libraries use too)
// keeps a thread's thread_local destructors under a POSIX thread key, and the emulated TLS keeps
// their storage under another; a thread's end runs the keys' cleanups in the order the keys were
// made. The storage's key is made when the first thread_local of the process is touched, the
// destructors' key only when a thread_local with a destructor is made, after its storage. So,
// left alone, a thread's end frees the storage first and every destructor then runs on freed
// memory (Qt's JIT stack of a thread that matched a regular expression, for one). A destructor
// that faults there is caught by the loader, which leaves the thread library's key lock taken,
// and the process never exits: the C++ library's cleanup at exit waits for that lock.
// Registering one destructor with that library before any thread_local is touched makes the
// destructors' key the first, so a thread's destructors run before its storage goes. It is
// asked for by name: the executable's own code may be linked to the C runtime's function of the
// same name, which keeps its list elsewhere.
void orderThreadLocalDestructors() {
  using ThreadAtExit = int (*)(void (*)(void*), void*, void*);
  const HMODULE library = ::GetModuleHandleW(L"libstdc++-6.dll");
  if (!library) return;  // a C++ library linked in statically
  const auto threadAtExit = reinterpret_cast<ThreadAtExit>(
      reinterpret_cast<void*>(::GetProcAddress(library, "__cxa_thread_atexit")));
  if (threadAtExit) threadAtExit(keepNothing, &nothing, nullptr);
}

}  // namespace velmorin
