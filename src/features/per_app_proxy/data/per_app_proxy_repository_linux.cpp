#include "features/per_app_proxy/data/per_app_proxy_repository_linux.h"

#include "core/async/fire_and_forget.h"
#include "core/async/worker_pool.h"

#include <QFileInfo>

namespace velmorin {

PerAppProxyRepositoryLinuxImpl::PerAppProxyRepositoryLinuxImpl(DesktopAppSources sources)
    : sources_(std::move(sources)), pool_(std::make_unique<WorkerPool>(1)) {}

PerAppProxyRepositoryLinuxImpl::~PerAppProxyRepositoryLinuxImpl() {
  stop_.request_stop();
  pool_.reset();
}

ResultTask<QString, QList<InstalledPackageInfo>>
PerAppProxyRepositoryLinuxImpl::getInstalledPackages() {
  Weak weak = weak_from_this();
  return ResultTask<QString, QList<InstalledPackageInfo>>([weak] { return listPrograms(weak); });
}

ResultTask<QString, QByteArray> PerAppProxyRepositoryLinuxImpl::getPackageIcon(
    QString packageName) {
  Weak weak = weak_from_this();
  return ResultTask<QString, QByteArray>([weak, packageName] { return iconOf(weak, packageName); });
}

void PerAppProxyRepositoryLinuxImpl::registerExecutable(const QString& path) {
  paths_.insert(QFileInfo(path).fileName().toLower(), path);
  iconCache_.reset();
}

QCoro::Task<std::vector<RunningProgram>> PerAppProxyRepositoryLinuxImpl::scanOnWorker(
    const Weak& weak) {
  const Self self = weak.lock();
  if (!self) throw AbandonedError();
  self->logger().debug(QStringLiteral("getting running applications"));
  return self->pool_->run([sources = self->sources_] { return scanRunningPrograms(sources); });
}

QCoro::Task<Result<QString, QList<InstalledPackageInfo>>>
PerAppProxyRepositoryLinuxImpl::listPrograms(Weak weak) {
  using R = Result<QString, QList<InstalledPackageInfo>>;
  const QString failed = QStringLiteral("error reading process list");
  std::vector<RunningProgram> programs;
  try {
    programs = co_await scanOnWorker(weak);
  } catch (const std::exception& e) {
    if (const Self self = weak.lock())
      self->logger().warning(failed + QStringLiteral(": ") + QString::fromUtf8(e.what()));
    co_return R(Left{failed});
  }
  const Self self = weak.lock();
  if (!self) co_return R(Left{failed});
  QList<InstalledPackageInfo> packages;
  packages.reserve(static_cast<qsizetype>(programs.size()));
  for (const RunningProgram& program : programs) {
    const QString fileName = QFileInfo(program.path).fileName();
    self->paths_.insert(fileName.toLower(), program.path);
    packages.append(InstalledPackageInfo{
        .packageName = fileName, .name = program.name, .isSystemApp = program.isSystem});
  }
  self->iconCache_.reset();
  co_return R(Right{std::move(packages)});
}

QCoro::Task<Result<QString, QByteArray>> PerAppProxyRepositoryLinuxImpl::iconOf(
    Weak weak, QString packageName) {
  using R = Result<QString, QByteArray>;
  const QString missing = QStringLiteral("no icon for [") + packageName + u']';
  // Held here: the cache may be dropped while this request waits; it keeps the run it joined.
  std::shared_ptr<IconRun> run;
  if (const Self self = weak.lock()) {
    run = self->iconCache_;
    if (!run) {
      run = self->iconCache_ = std::make_shared<IconRun>();
      fireAndForget(extractIconsInto(weak, run));
    }
  }
  if (!run) co_return R(Left{missing});
  if (!run->icons) {
    Completer<> done;
    run->waiters.push_back(done);
    co_await std::move(done).future();
  }
  const IconMap& icons = *run->icons;
  const auto it = icons.constFind(packageName.toLower());
  if (it == icons.cend()) co_return R(Left{missing});
  co_return R(Right{*it});
}

std::optional<QCoro::Task<PerAppProxyRepositoryLinuxImpl::IconMap>>
PerAppProxyRepositoryLinuxImpl::extractOnWorker(const Weak& weak) {
  const Self self = weak.lock();
  if (!self) return std::nullopt;
  const QStringList paths = self->paths_.values();
  if (paths.isEmpty()) return std::nullopt;
  self->logger().debug(QStringLiteral("extracting the icons of %1 programs").arg(paths.size()));
  return self->pool_->run([paths, sources = self->sources_, stop = self->stop_.get_token()] {
    return extractIcons(paths, sources, kIconSize, stop);
  });
}

QCoro::Task<> PerAppProxyRepositoryLinuxImpl::extractIconsInto(Weak weak,
                                                               std::shared_ptr<IconRun> run) {
  IconMap icons;
  try {
    if (auto job = extractOnWorker(weak)) icons = co_await std::move(*job);
  } catch (const std::exception& e) {
    if (const Self self = weak.lock())
      self->logger().warning(QStringLiteral("error extracting icons: ") +
                             QString::fromUtf8(e.what()));
  }
  run->icons = std::move(icons);
  const auto waiters = std::move(run->waiters);
  for (auto waiter : waiters) waiter.complete();
}

}  // namespace velmorin
