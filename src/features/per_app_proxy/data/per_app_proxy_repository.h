#pragma once

#include "core/model/result_task.h"
#include "features/per_app_proxy/model/installed_package_info.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace velmorin {

/// The running programs the user can pick for per-app routing, and their icons. Failures are
/// plain texts.
class PerAppProxyRepository {
 public:
  virtual ~PerAppProxyRepository() = default;

  /// The user's running programs, one per executable file name.
  virtual ResultTask<QString, QList<InstalledPackageInfo>> getInstalledPackages() = 0;
  /// The PNG icon of the executable `packageName` (case ignored); "no icon for [name]" when
  /// there is none.
  virtual ResultTask<QString, QByteArray> getPackageIcon(QString packageName) = 0;
  /// Makes the executable at `path` known, so that its icon can be found although it does not
  /// run. Does nothing where paths are not tracked.
  virtual void registerExecutable(const QString& path) { (void)path; }
};

}  // namespace velmorin
