#pragma once

#include "core/async/completer.h"
#include "core/logger/layer_loggers.h"
#include "features/per_app_proxy/data/desktop_app_sources.h"
#include "features/per_app_proxy/data/per_app_proxy_repository.h"

#include <QHash>

#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

namespace velmorin {

class WorkerPool;

/// The per-app repository of a Linux desktop: the programs come from a scan of the process
/// root, their names from the desktop entries, their icons from the icon theme. The scans run
/// on a worker.
///
/// It remembers every executable path it has seen (lower-cased file name -> path; entries are
/// never removed) and caches the icons of all of them, found in one run that every icon
/// request shares. The cache is dropped after each process list that succeeds and after each
/// registerExecutable, so the next request finds the icons of all known paths again.
///
/// Requests hold the repository only while they run on the UI thread, never while they wait for
/// a worker: destroying it stops the icon run, waits for its worker and ends the waiting
/// requests with an error.
class PerAppProxyRepositoryLinuxImpl
    : public PerAppProxyRepository,
      public InfraLogger,
      public std::enable_shared_from_this<PerAppProxyRepositoryLinuxImpl> {
 public:
  /// The size of the icons in pixels (twice the row's 48 px, for dense screens).
  static constexpr int kIconSize = 96;

  explicit PerAppProxyRepositoryLinuxImpl(DesktopAppSources sources);
  ~PerAppProxyRepositoryLinuxImpl() override;

  ResultTask<QString, QList<InstalledPackageInfo>> getInstalledPackages() override;
  ResultTask<QString, QByteArray> getPackageIcon(QString packageName) override;
  void registerExecutable(const QString& path) override;

 private:
  using IconMap = QHash<QString, QByteArray>;
  using Self = std::shared_ptr<PerAppProxyRepositoryLinuxImpl>;
  using Weak = std::weak_ptr<PerAppProxyRepositoryLinuxImpl>;

  static QCoro::Task<Result<QString, QList<InstalledPackageInfo>>> listPrograms(Weak weak);
  static QCoro::Task<Result<QString, QByteArray>> iconOf(Weak weak, QString packageName);
  /// One icon run: its result once done, and the requests waiting for it (each with a
  /// completer of its own).
  struct IconRun {
    std::optional<IconMap> icons;
    std::vector<Completer<>> waiters;
  };
  static QCoro::Task<> extractIconsInto(Weak weak, std::shared_ptr<IconRun> run);
  /// The worker's scan (throws AbandonedError once the repository is gone).
  static QCoro::Task<std::vector<RunningProgram>> scanOnWorker(const Weak& weak);
  /// The worker's icon run over every known path; none when there is nothing to extract.
  static std::optional<QCoro::Task<IconMap>> extractOnWorker(const Weak& weak);

  DesktopAppSources sources_;
  std::stop_source stop_;
  std::unique_ptr<WorkerPool> pool_;
  QHash<QString, QString> paths_;
  std::shared_ptr<IconRun> iconCache_;
};

}  // namespace velmorin
