#include "features/per_app_proxy/data/per_app_proxy_repository_linux.h"

#include "core/async/fire_and_forget.h"
#include "core/async/worker_pool.h"

#include <QFileInfo>

namespace velmorin {

PerAppProxyRepositoryLinuxImpl::PerAppProxyRepositoryLinuxImpl(DesktopAppSources sources)
    : sources_(std::move(sources)), pool_(std::make_shared<WorkerPool>(1)) {}

PerAppProxyRepositoryLinuxImpl::~PerAppProxyRepositoryLinuxImpl() = default;

ResultTask<QString, QList<InstalledPackageInfo>>
PerAppProxyRepositoryLinuxImpl::getInstalledPackages() {
  std::weak_ptr<PerAppProxyRepositoryLinuxImpl> weak = weak_from_this();
  return ResultTask<QString, QList<InstalledPackageInfo>>(
      [weak] { return listPrograms(weak.lock()); });
}

ResultTask<QString, QByteArray> PerAppProxyRepositoryLinuxImpl::getPackageIcon(
    QString packageName) {
  std::weak_ptr<PerAppProxyRepositoryLinuxImpl> weak = weak_from_this();
  return ResultTask<QString, QByteArray>(
      [weak, packageName] { return iconOf(weak.lock(), packageName); });
}

void PerAppProxyRepositoryLinuxImpl::registerExecutable(const QString& path) {
  paths_.insert(QFileInfo(path).fileName().toLower(), path);
  iconCache_.reset();
}

QCoro::Task<Result<QString, QList<InstalledPackageInfo>>>
PerAppProxyRepositoryLinuxImpl::listPrograms(Self self) {
  using R = Result<QString, QList<InstalledPackageInfo>>;
  if (!self) co_return R(Left{QStringLiteral("error reading process list")});
  self->logger().debug(QStringLiteral("getting running applications"));
  std::vector<RunningProgram> programs;
  try {
    const auto pool = self->pool_;
    auto scan = [sources = self->sources_] { return scanRunningPrograms(sources); };
    programs = co_await pool->run(std::move(scan));
  } catch (const std::exception& e) {
    self->logger().warning(QStringLiteral("error reading process list: ") +
                           QString::fromUtf8(e.what()));
    co_return R(Left{QStringLiteral("error reading process list")});
  }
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
    Self self, QString packageName) {
  using R = Result<QString, QByteArray>;
  const QString missing = QStringLiteral("no icon for [") + packageName + u']';
  if (!self) co_return R(Left{missing});
  // Held here: the cache may be dropped while this request waits; it keeps the run it joined.
  std::shared_ptr<IconRun> run = self->iconCache_;
  if (!run) {
    run = self->iconCache_ = std::make_shared<IconRun>();
    fireAndForget(extractIconsInto(self, run));
  }
  if (!run->icons) {
    Completer<> done;
    run->waiters.push_back(done);
    co_await done.future();
  }
  const IconMap& icons = *run->icons;
  const auto it = icons.constFind(packageName.toLower());
  if (it == icons.cend()) co_return R(Left{missing});
  co_return R(Right{*it});
}

QCoro::Task<> PerAppProxyRepositoryLinuxImpl::extractIconsInto(Self self,
                                                               std::shared_ptr<IconRun> run) {
  const QStringList paths = self->paths_.values();
  if (paths.isEmpty()) {
    run->icons.emplace();
    co_return;
  }
  self->logger().debug(QStringLiteral("extracting the icons of %1 programs").arg(paths.size()));
  IconMap icons;
  try {
    const auto pool = self->pool_;
    auto extract = [paths, sources = self->sources_] {
      return extractIcons(paths, sources, kIconSize);
    };
    icons = co_await pool->run(std::move(extract));
  } catch (const std::exception& e) {
    self->logger().warning(QStringLiteral("error extracting icons: ") +
                           QString::fromUtf8(e.what()));
  }
  run->icons = std::move(icons);
  const auto waiters = std::move(run->waiters);
  for (auto waiter : waiters) waiter.complete();
}

}  // namespace velmorin
