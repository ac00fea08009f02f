#pragma once

#include "core/model/result.h"
#include "velmorin_engine.h"

#include <QString>

#include <functional>
#include <stdexcept>

namespace velmorin {

/// The engine library could not be opened (the text is the system's load error).
class EngineLibraryLoadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// An export of the engine library could not be found; the text names the export.
class EngineExportMissingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// An answer of the engine library was not valid UTF-8.
class EngineAnswerDecodingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// The bindings over one opening of the engine library: one operation per export. Each export is
/// resolved on its first call and kept. Text arguments go over as fresh NUL-terminated UTF-8
/// copies; each answer is copied into a QString at once (the engine owns the answer's memory).
/// An instance belongs to one thread; SingboxBindings::current() gives the calling thread's.
class SingboxNativeLibrary {
 public:
  /// Finds an export's address by name (nullptr when the library has none).
  using SymbolLookup = std::function<void*(const char* name)>;

  explicit SingboxNativeLibrary(SymbolLookup lookup);

  /// Opens the library file at `path` (absolute) and builds bindings over it; nothing is resolved
  /// yet. Throws EngineLibraryLoadError. The library is never closed.
  static SingboxNativeLibrary open(const QString& path);

  void setupOnce(const VelmorinHostMessaging* host);
  QString setup(const QString& baseDir, const QString& workingDir, const QString& tempDir,
                qint64 statusPort, bool debug);
  QString changeConfigOptions(const QString& optionsJson);
  QString generateConfig(const QString& path);
  QString start(const QString& path, bool disableMemoryLimit);
  QString stop();
  QString startCommandClient(qint32 command, qint64 port);
  QString stopCommandClient(qint32 command);
  QString selectOutbound(const QString& groupTag, const QString& outboundTag);
  QString urlTest(const QString& groupTag);

 private:
  template <typename Fn>
  Fn resolve(const char* name, void*& address);

  SymbolLookup lookup_;
  void* setupOnceAddress_ = nullptr;
  void* setupAddress_ = nullptr;
  void* changeConfigOptionsAddress_ = nullptr;
  void* generateConfigAddress_ = nullptr;
  void* startAddress_ = nullptr;
  void* stopAddress_ = nullptr;
  void* startCommandClientAddress_ = nullptr;
  void* stopCommandClientAddress_ = nullptr;
  void* selectOutboundAddress_ = nullptr;
  void* urlTestAddress_ = nullptr;
};

/// Receives the bindings' log lines: logger name, debug-level text.
using EngineBindingsLogSink = std::function<void(const QString& logger, const QString& message)>;

/// The bindings of the current thread: every thread opens the library on its first engine call
/// and keeps its bindings until it ends. All openings name the same file and so share one loaded
/// module and one engine state.
class SingboxBindings {
 public:
  /// The calling thread's bindings, opening the library first when this thread has none yet
  /// (logs "singbox native libs path: \"<path>\"" at debug on "FFISingboxService"). A failed open
  /// throws EngineLibraryLoadError and is tried again on the thread's next call.
  static SingboxNativeLibrary& current();

  /// The library file: "libcore.so" in the executable's own folder unless set otherwise.
  static QString libraryPath();
  /// Overrides the library file (an absolute path); an empty path restores the default. Threads
  /// that already hold bindings keep them.
  static void setLibraryPath(const QString& absolutePath);

  /// Where the path line goes; the application wires its logger here. The sink is called on the
  /// thread that opens the library (a worker or the UI thread) and must be safe there.
  static void setLogSink(EngineBindingsLogSink sink);
};

/// Reading an engine answer: the empty text is success, any other text is the error (unchanged).
Result<QString, Unit> readEngineAnswer(const QString& answer);

/// Reading the answer of generateConfig: a text beginning "error" is an error, given back with
/// its first "error" removed ("error: msg" gives ": msg"); any other text, the empty one
/// included, is the configuration.
Result<QString, QString> readGeneratedConfigAnswer(const QString& answer);

}  // namespace velmorin
