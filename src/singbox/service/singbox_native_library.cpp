#include "singbox/service/singbox_native_library.h"

#include "core/logger/logger.h"
#include "core/platform/native_library.h"

#include <QCoreApplication>
#include <QDir>
#include <QMutex>
#include <QStringDecoder>

#include <memory>
#include <optional>

namespace velmorin {

namespace {

constexpr char kLibraryStem[] = "libcore";
constexpr char kLoggerName[] = "FFISingboxService";

QMutex& settingsMutex() {
  static QMutex mutex;
  return mutex;
}
QString& pathOverride() {
  static QString path;
  return path;
}
EngineBindingsLogSink& logSink() {
  static EngineBindingsLogSink sink = [](const QString& logger, const QString& message) {
    Logger::named(logger).info(message);
  };
  return sink;
}

/// A fresh NUL-terminated UTF-8 copy of a text argument.
QByteArray native(const QString& text) { return text.toUtf8(); }

QString decodeAnswer(const char* answer, const char* exportName) {
  if (!answer) return {};
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = decoder(QByteArrayView(answer));
  if (decoder.hasError()) {
    throw EngineAnswerDecodingError(std::string("answer of ") + exportName + " is not valid UTF-8");
  }
  return text;
}

}  // namespace

SingboxNativeLibrary::SingboxNativeLibrary(SymbolLookup lookup) : lookup_(std::move(lookup)) {}

SingboxNativeLibrary SingboxNativeLibrary::open(const QString& path) {
  // Only an absolute path: a bare name would go through the system's library search.
  if (!QDir::isAbsolutePath(path)) {
    throw EngineLibraryLoadError("engine library path is not absolute: " + path.toStdString());
  }
  // Never closed: engine threads may still post through the host messaging, and a Go runtime
  // cannot be unloaded.
  try {
    return SingboxNativeLibrary(openNativeLibrary(path));
  } catch (const NativeLibraryLoadError& error) {
    throw EngineLibraryLoadError(error.what());
  }
}

template <typename Fn>
Fn SingboxNativeLibrary::resolve(const char* name, void*& address) {
  if (!address) {
    address = lookup_ ? lookup_(name) : nullptr;
    if (!address) {
      throw EngineExportMissingError(std::string("engine library has no export named \"") + name +
                                     "\"");
    }
  }
  return reinterpret_cast<Fn>(address);
}

void SingboxNativeLibrary::setupOnce(const VelmorinHostMessaging* host) {
  resolve<VelmorinSetupOnceFn>("setupOnce", setupOnceAddress_)(host);
}

QString SingboxNativeLibrary::setup(const QString& baseDir, const QString& workingDir,
                                    const QString& tempDir, qint64 statusPort, bool debug) {
  const auto fn = resolve<VelmorinSetupFn>("setup", setupAddress_);
  const QByteArray base = native(baseDir), working = native(workingDir), temp = native(tempDir);
  return decodeAnswer(
      fn(base.constData(), working.constData(), temp.constData(), statusPort, debug ? 1 : 0),
      "setup");
}

QString SingboxNativeLibrary::changeConfigOptions(const QString& optionsJson) {
  const auto fn =
      resolve<VelmorinChangeConfigOptionsFn>("changeConfigOptions", changeConfigOptionsAddress_);
  const QByteArray options = native(optionsJson);
  return decodeAnswer(fn(options.constData()), "changeConfigOptions");
}

QString SingboxNativeLibrary::generateConfig(const QString& path) {
  const auto fn = resolve<VelmorinGenerateConfigFn>("generateConfig", generateConfigAddress_);
  const QByteArray file = native(path);
  return decodeAnswer(fn(file.constData()), "generateConfig");
}

QString SingboxNativeLibrary::start(const QString& path, bool disableMemoryLimit) {
  const auto fn = resolve<VelmorinStartFn>("start", startAddress_);
  const QByteArray file = native(path);
  return decodeAnswer(fn(file.constData(), disableMemoryLimit ? 1 : 0), "start");
}

QString SingboxNativeLibrary::stop() {
  return decodeAnswer(resolve<VelmorinStopFn>("stop", stopAddress_)(), "stop");
}

QString SingboxNativeLibrary::startCommandClient(qint32 command, qint64 port) {
  const auto fn =
      resolve<VelmorinStartCommandClientFn>("startCommandClient", startCommandClientAddress_);
  return decodeAnswer(fn(command, port), "startCommandClient");
}

QString SingboxNativeLibrary::stopCommandClient(qint32 command) {
  const auto fn =
      resolve<VelmorinStopCommandClientFn>("stopCommandClient", stopCommandClientAddress_);
  return decodeAnswer(fn(command), "stopCommandClient");
}

QString SingboxNativeLibrary::selectOutbound(const QString& groupTag, const QString& outboundTag) {
  const auto fn = resolve<VelmorinSelectOutboundFn>("selectOutbound", selectOutboundAddress_);
  const QByteArray group = native(groupTag), outbound = native(outboundTag);
  return decodeAnswer(fn(group.constData(), outbound.constData()), "selectOutbound");
}

QString SingboxNativeLibrary::urlTest(const QString& groupTag) {
  const auto fn = resolve<VelmorinUrlTestFn>("urlTest", urlTestAddress_);
  const QByteArray group = native(groupTag);
  return decodeAnswer(fn(group.constData()), "urlTest");
}

SingboxNativeLibrary& SingboxBindings::current() {
  thread_local std::optional<SingboxNativeLibrary> box;
  if (!box) {
    const QString path = libraryPath();
    EngineBindingsLogSink sink;
    {
      QMutexLocker lock(&settingsMutex());
      sink = logSink();
    }
    if (sink) {
      sink(QString::fromLatin1(kLoggerName),
           QStringLiteral("singbox native libs path: \"%1\"").arg(path));
    }
    box.emplace(SingboxNativeLibrary::open(path));
  }
  return *box;
}

QString SingboxBindings::libraryPath() {
  {
    QMutexLocker lock(&settingsMutex());
    if (!pathOverride().isEmpty()) return pathOverride();
  }
  return QDir(QCoreApplication::applicationDirPath())
      .absoluteFilePath(nativeLibraryFileName(QString::fromLatin1(kLibraryStem)));
}

void SingboxBindings::setLibraryPath(const QString& absolutePath) {
  QMutexLocker lock(&settingsMutex());
  pathOverride() = absolutePath;
}

void SingboxBindings::setLogSink(EngineBindingsLogSink sink) {
  QMutexLocker lock(&settingsMutex());
  logSink() = std::move(sink);
}

Result<QString, Unit> readEngineAnswer(const QString& answer) {
  if (answer.isEmpty()) return Right{Unit{}};
  return Left{answer};
}

Result<QString, QString> readGeneratedConfigAnswer(const QString& answer) {
  if (answer.startsWith(QLatin1String("error"))) return Left{answer.mid(5)};
  return Right{answer};
}

}  // namespace velmorin
