// Where the test binary finds the engine libraries.
#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QString>

namespace velmorin::testing {

/// The stand-in engine (direct mixed port, forced failures): tests of the client's paths that
/// must not depend on real proxy servers open this one.
inline QString standInEnginePath() { return QStringLiteral(VELMORIN_STANDIN_ENGINE); }

/// The engine the client ships: libcore.so next to the executable.
inline QString shippedEnginePath() {
  return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("libcore.so"));
}

}  // namespace velmorin::testing
