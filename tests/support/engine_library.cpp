#include "support/engine_library.h"

#include "build_paths.h"

#include <QCoreApplication>
#include <QDir>

namespace velmorin::testing {

QString standInEnginePath() { return QString::fromUtf8(build_paths::kStandInEngine); }

QString shippedEnginePath() {
  return QDir(QCoreApplication::applicationDirPath())
      .absoluteFilePath(QStringLiteral("libcore.so"));
}

}  // namespace velmorin::testing
