#pragma once

#include "core/async/completer.h"
#include "core/logger/layer_loggers.h"
#include "features/per_app_proxy/data/desktop_app_sources.h"
#include "features/per_app_proxy/data/per_app_proxy_repository.h"

#include <QHash>

#include <memory>
#include <optional>
#include <vector>

namespace velmorin {

/// What every system's per-app repository shares: it remembers every executable path it has
/// seen (lower-cased file name -> path; entries are never removed) and caches the icons of all
/// of them, found in one run that every icon request shares. The cache is dropped after each
/// process list that succeeds and after each registerExecutable, so the next request finds the
/// icons of all known paths again. The system's side lists the programs and finds the icons.
///
/// Requests hold the repository only while they run on the UI thread, never while they wait for
/// the system's side: a repository that goes away ends nothing it started, and the waiting
/// requests end as that side's tasks end.
class CachingPerAppProxyRepository
    : public PerAppProxyRepository,
      public InfraLogger,
      public std::enable_shared_from_this<CachingPerAppProxyRepository> {
 public:
  ResultTask<QString, QList<InstalledPackageInfo>> getInstalledPackages() override;
  ResultTask<QString, QByteArray> getPackageIcon(QString packageName) override;
  void registerExecutable(const QString& path) override;

 protected:
  using IconMap = QHash<QString, QByteArray>;

  /// One process list: the programs, or the failure text (the side logs why). Called on the UI
  /// thread; the task it gives must not touch the repository once it has suspended.
  virtual QCoro::Task<Result<QString, std::vector<RunningProgram>>> listRunning() = 0;
  /// The icons of `paths` (not empty) by lower-cased file name; never fails (the side logs what
  /// went wrong and gives what it found). The same rule as listRunning.
  virtual QCoro::Task<IconMap> findIcons(QStringList paths) = 0;
  /// The file name of an executable's path by the system's rules.
  virtual QString fileNameOf(const QString& path) const = 0;

 private:
  using Self = std::shared_ptr<CachingPerAppProxyRepository>;
  using Weak = std::weak_ptr<CachingPerAppProxyRepository>;

  static QCoro::Task<Result<QString, QList<InstalledPackageInfo>>> listPrograms(Weak weak);
  static QCoro::Task<Result<QString, QByteArray>> iconOf(Weak weak, QString packageName);
  /// One icon run: its result once done, and the requests waiting for it (each with a
  /// completer of its own).
  struct IconRun {
    std::optional<IconMap> icons;
    std::vector<Completer<>> waiters;
  };
  static QCoro::Task<> extractIconsInto(Weak weak, std::shared_ptr<IconRun> run);

  QHash<QString, QString> paths_;
  std::shared_ptr<IconRun> iconCache_;
};

}  // namespace velmorin
