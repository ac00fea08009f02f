// The engine library next to the benchmark's executable, set up in a folder of the run.
#pragma once

#include "singbox/service/singbox_native_library.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <unistd.h>

namespace velmorin::benchmark {

inline int postNothing(void*, int64_t, const char*) { return 1; }

/// The engine library to measure: bin/libcore.so beside the benchmark, or the one that
/// VELMORIN_BENCHMARK_ENGINE names (another build's copy, for readings before and after a change).
inline QString enginePath() {
  const QByteArray other = qgetenv("VELMORIN_BENCHMARK_ENGINE");
  return other.isEmpty() ? QDir(QCoreApplication::applicationDirPath())
                               .absoluteFilePath(QStringLiteral("libcore.so"))
                         : QString::fromLocal8Bit(other);
}

/// The engine (enginePath()) with a mixed port of this process's own, LAN bypass and ad blocking
/// off and the options `moreOptions` (JSON members, each after a comma) added.
struct Engine {
  SingboxNativeLibrary library;
  quint16 mixedPort = 0;
  bool ready = false;

  Engine(const QTemporaryDir& dir, const QString& moreOptions = {})
      : library(SingboxNativeLibrary::open(enginePath())) {
    static VelmorinHostMessaging host{nullptr, &postNothing};
    library.setupOnce(&host);
    mixedPort = 20000 + static_cast<quint16>(::getpid() % 20000);
    const QString options =
        QStringLiteral(
            R"({"mixed-port":%1,"local-dns-port":%2,"bypass-lan":false,"block-ads":false%3})")
            .arg(mixedPort)
            .arg(mixedPort + 1)
            .arg(moreOptions);
    ready = library.setup(dir.path(), dir.filePath(QStringLiteral("work")), dir.path(), 1, false)
                .isEmpty() &&
            library.changeConfigOptions(options).isEmpty();
  }
};

}  // namespace velmorin::benchmark
