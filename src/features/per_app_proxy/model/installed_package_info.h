#pragma once

#include <QJsonObject>
#include <QString>

#include <cstddef>

namespace velmorin {

/// One running program as the per-app page lists it.
struct InstalledPackageInfo {
  /// The executable's file name as found; the entry stored in the selections and the key of
  /// its icon.
  QString packageName;
  /// The desktop entry's name, or the file name without its last extension.
  QString name;
  /// The executable lies under one of the system folders.
  bool isSystemApp = false;

  friend bool operator==(const InstalledPackageInfo&, const InstalledPackageInfo&) = default;

  /// "InstalledPackageInfo(packageName: firefox, name: Firefox, isSystemApp: false)"
  QString toString() const;
  /// {"package-name": ..., "name": ..., "is-system-app": ...}
  QJsonObject toJson() const;
};

size_t qHash(const InstalledPackageInfo& info, size_t seed = 0) noexcept;

}  // namespace velmorin
