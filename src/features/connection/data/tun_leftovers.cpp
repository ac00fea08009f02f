#include "features/connection/data/tun_leftovers.h"

#include "core/logger/logger.h"

#include <QFile>

namespace velmorin {

QString tunRunMarker(const QDir& workingDir) {
  return workingDir.filePath(QStringLiteral("tun-run"));
}

QCoro::Task<> removeTunLeftovers(std::shared_ptr<SingboxService> engine, QDir workingDir) {
  const QString marker = tunRunMarker(workingDir);
  if (!QFile::exists(marker)) co_return;
  Logger::bootstrap().info(
      QStringLiteral("The last run ended in TUN mode without a stop: removing its routes"));
  const Result<QString, Unit> stopped = co_await engine->stop().run();
  if (stopped.isLeft()) {
    Logger::bootstrap().warning(QStringLiteral("Removing the last run's routes failed: ") +
                                stopped.left());
    co_return;
  }
  QFile::remove(marker);
}

}  // namespace velmorin
