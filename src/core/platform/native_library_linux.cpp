#include "core/platform/native_library.h"

#include <QFile>

#include <dlfcn.h>
#include <signal.h>

namespace velmorin {

namespace {

/// The library may run a Go runtime, whose threads leave a signal handler room only on their
/// alternate signal stack: every handler installed in the process is moved there.
void keepSignalHandlersOnAlternateStack() {
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig == SIGKILL || sig == SIGSTOP) continue;
    struct sigaction action {};
    if (::sigaction(sig, nullptr, &action) != 0) continue;
    if (action.sa_handler == SIG_DFL || action.sa_handler == SIG_IGN ||
        (action.sa_flags & SA_ONSTACK))
      continue;
    action.sa_flags |= SA_ONSTACK;
    ::sigaction(sig, &action, nullptr);
  }
}

}  // namespace

QString nativeLibraryFileName(const QString& stem) { return stem + QStringLiteral(".so"); }

NativeSymbolLookup openNativeLibrary(const QString& path) {
  const QByteArray file = QFile::encodeName(path);
  keepSignalHandlersOnAlternateStack();
  void* handle = ::dlopen(file.constData(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* reason = ::dlerror();
    throw NativeLibraryLoadError(reason ? reason : ("cannot open " + file.toStdString()));
  }
  keepSignalHandlersOnAlternateStack();
  return [handle](const char* name) { return ::dlsym(handle, name); };
}

}  // namespace velmorin
