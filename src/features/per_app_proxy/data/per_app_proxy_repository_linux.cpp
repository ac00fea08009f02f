#include "features/per_app_proxy/data/per_app_proxy_repository_linux.h"

#include "core/async/worker_pool.h"

#include <QFileInfo>

namespace velmorin {

namespace {

// The worker's tasks, awaited without the repository (its logger is the process's).
QCoro::Task<Result<QString, std::vector<RunningProgram>>> awaitScan(
    QCoro::Task<std::vector<RunningProgram>> scan, Logger& log) {
  using R = Result<QString, std::vector<RunningProgram>>;
  const QString failed = QStringLiteral("error reading process list");
  // The awaited value is bound first: GCC 12 miscompiles a co_await inside a braced temporary.
  std::vector<RunningProgram> programs;
  try {
    programs = co_await std::move(scan);
  } catch (const std::exception& e) {
    log.warning(failed + QStringLiteral(": ") + QString::fromUtf8(e.what()));
    co_return R(Left{failed});
  }
  co_return R(Right{std::move(programs)});
}

QCoro::Task<QHash<QString, QByteArray>> awaitIcons(QCoro::Task<QHash<QString, QByteArray>> icons,
                                                   Logger& log) {
  QHash<QString, QByteArray> found;
  try {
    found = co_await std::move(icons);
  } catch (const std::exception& e) {
    log.warning(QStringLiteral("error extracting icons: ") + QString::fromUtf8(e.what()));
  }
  co_return found;
}

}  // namespace

PerAppProxyRepositoryLinuxImpl::PerAppProxyRepositoryLinuxImpl(DesktopAppSources sources)
    : sources_(std::move(sources)), pool_(std::make_unique<WorkerPool>(1)) {}

PerAppProxyRepositoryLinuxImpl::~PerAppProxyRepositoryLinuxImpl() {
  stop_.request_stop();
  pool_.reset();
}

QCoro::Task<Result<QString, std::vector<RunningProgram>>>
PerAppProxyRepositoryLinuxImpl::listRunning() {
  logger().debug(QStringLiteral("getting running applications"));
  return awaitScan(pool_->run([sources = sources_] { return scanRunningPrograms(sources); }),
                   logger());
}

QCoro::Task<PerAppProxyRepositoryLinuxImpl::IconMap> PerAppProxyRepositoryLinuxImpl::findIcons(
    QStringList paths) {
  logger().debug(QStringLiteral("extracting the icons of %1 programs").arg(paths.size()));
  return awaitIcons(pool_->run([paths, sources = sources_, stop = stop_.get_token()] {
    return extractIcons(paths, sources, kIconSize, stop);
  }),
                    logger());
}

QString PerAppProxyRepositoryLinuxImpl::fileNameOf(const QString& path) const {
  return QFileInfo(path).fileName();
}

}  // namespace velmorin
