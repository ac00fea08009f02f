#include "core/platform/native_library.h"

#include "core/platform/system_error_windows.h"

#include <QDir>

#include <windows.h>

namespace velmorin {

QString nativeLibraryFileName(const QString& stem) { return stem + QStringLiteral(".dll"); }

NativeSymbolLookup openNativeLibrary(const QString& path) {
  // The libraries it needs in turn are looked up beside it first, not along the search path.
  const std::wstring file = QDir::toNativeSeparators(path).toStdWString();
  HMODULE handle = ::LoadLibraryExW(file.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!handle) {
    const QString error = systemErrorText(::GetLastError());
    throw NativeLibraryLoadError("cannot open " + path.toStdString() + " (" + error.toStdString() +
                                 ")");
  }
  return [handle](const char* name) {
    return reinterpret_cast<void*>(::GetProcAddress(handle, name));
  };
}

}  // namespace velmorin
