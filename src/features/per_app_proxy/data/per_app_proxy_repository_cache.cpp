#include "features/per_app_proxy/data/per_app_proxy_repository_cache.h"

#include "core/async/fire_and_forget.h"

namespace velmorin {

ResultTask<QString, QList<InstalledPackageInfo>>
CachingPerAppProxyRepository::getInstalledPackages() {
  Weak weak = weak_from_this();
  return ResultTask<QString, QList<InstalledPackageInfo>>([weak] { return listPrograms(weak); });
}

ResultTask<QString, QByteArray> CachingPerAppProxyRepository::getPackageIcon(QString packageName) {
  Weak weak = weak_from_this();
  return ResultTask<QString, QByteArray>([weak, packageName] { return iconOf(weak, packageName); });
}

void CachingPerAppProxyRepository::registerExecutable(const QString& path) {
  paths_.insert(fileNameOf(path).toLower(), path);
  iconCache_.reset();
}

QCoro::Task<Result<QString, QList<InstalledPackageInfo>>>
CachingPerAppProxyRepository::listPrograms(Weak weak) {
  using R = Result<QString, QList<InstalledPackageInfo>>;
  std::optional<QCoro::Task<Result<QString, std::vector<RunningProgram>>>> listing;
  if (const Self self = weak.lock()) listing.emplace(self->listRunning());
  if (!listing) co_return R(Left{QStringLiteral("the process list is gone")});
  const Result<QString, std::vector<RunningProgram>> programs = co_await std::move(*listing);
  if (programs.isLeft()) co_return R(Left{programs.left()});
  const Self self = weak.lock();
  if (!self) co_return R(Left{QStringLiteral("the process list is gone")});
  QList<InstalledPackageInfo> packages;
  packages.reserve(static_cast<qsizetype>(programs.right().size()));
  for (const RunningProgram& program : programs.right()) {
    const QString fileName = self->fileNameOf(program.path);
    self->paths_.insert(fileName.toLower(), program.path);
    packages.append(InstalledPackageInfo{
        .packageName = fileName, .name = program.name, .isSystemApp = program.isSystem});
  }
  self->iconCache_.reset();
  co_return R(Right{std::move(packages)});
}

QCoro::Task<Result<QString, QByteArray>> CachingPerAppProxyRepository::iconOf(Weak weak,
                                                                              QString packageName) {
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

QCoro::Task<> CachingPerAppProxyRepository::extractIconsInto(Weak weak,
                                                             std::shared_ptr<IconRun> run) {
  std::optional<QCoro::Task<IconMap>> finding;
  if (const Self self = weak.lock()) {
    const QStringList paths = self->paths_.values();
    if (!paths.isEmpty()) finding.emplace(self->findIcons(paths));
  }
  IconMap icons;
  if (finding) icons = co_await std::move(*finding);
  run->icons = std::move(icons);
  const auto waiters = std::move(run->waiters);
  for (auto waiter : waiters) waiter.complete();
}

}  // namespace velmorin
