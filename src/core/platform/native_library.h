#pragma once

#include <QString>

#include <functional>
#include <stdexcept>

namespace velmorin {

/// A shared library could not be opened.
class NativeLibraryLoadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// The address of an export of an opened library, or null when it has none.
using NativeSymbolLookup = std::function<void*(const char* name)>;

/// The file name of the shared library `stem` on this system ("libcore" → "libcore.so" or
/// "libcore.dll").
QString nativeLibraryFileName(const QString& stem);

/// Opens the shared library at the absolute path `path` with every symbol resolved now, and
/// returns the look-up of its exports. The library stays loaded for the life of the process
/// (its threads may outlive any owner). Throws NativeLibraryLoadError.
NativeSymbolLookup openNativeLibrary(const QString& path);

}  // namespace velmorin
