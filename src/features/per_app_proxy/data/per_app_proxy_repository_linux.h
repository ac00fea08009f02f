#pragma once

#include "features/per_app_proxy/data/desktop_app_sources.h"
#include "features/per_app_proxy/data/per_app_proxy_repository_cache.h"

#include <memory>
#include <stop_token>

namespace velmorin {

class WorkerPool;

/// The per-app repository of a Linux desktop: the programs come from a scan of the process
/// root, their names from the desktop entries, their icons from the icon theme. The scans run
/// on a worker. Destroying the repository stops the icon run, waits for its worker and ends the
/// waiting requests with an error.
class PerAppProxyRepositoryLinuxImpl final : public CachingPerAppProxyRepository {
 public:
  /// The size of the icons in pixels (twice the row's 48 px, for dense screens).
  static constexpr int kIconSize = 96;

  explicit PerAppProxyRepositoryLinuxImpl(DesktopAppSources sources);
  ~PerAppProxyRepositoryLinuxImpl() override;

 protected:
  QCoro::Task<Result<QString, std::vector<RunningProgram>>> listRunning() override;
  QCoro::Task<IconMap> findIcons(QStringList paths) override;
  QString fileNameOf(const QString& path) const override;

 private:
  DesktopAppSources sources_;
  std::stop_source stop_;
  std::unique_ptr<WorkerPool> pool_;
};

}  // namespace velmorin
