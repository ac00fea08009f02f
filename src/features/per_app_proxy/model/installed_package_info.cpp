#include "features/per_app_proxy/model/installed_package_info.h"

#include <QHashFunctions>

namespace velmorin {

QString InstalledPackageInfo::toString() const {
  return QStringLiteral("InstalledPackageInfo(packageName: %1, name: %2, isSystemApp: %3)")
      .arg(packageName, name, isSystemApp ? QStringLiteral("true") : QStringLiteral("false"));
}

QJsonObject InstalledPackageInfo::toJson() const {
  return QJsonObject{{QStringLiteral("package-name"), packageName},
                     {QStringLiteral("name"), name},
                     {QStringLiteral("is-system-app"), isSystemApp}};
}

size_t qHash(const InstalledPackageInfo& info, size_t seed) noexcept {
  return qHashMulti(seed, info.packageName, info.name, info.isSystemApp);
}

}  // namespace velmorin
