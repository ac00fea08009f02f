#pragma once

#include "core/state/async_provider.h"
#include "features/per_app_proxy/model/installed_package_info.h"

#include <QImage>
#include <QList>

#include <chrono>

namespace velmorin {

/// The running programs; released when no view listens, so opening the page again lists them
/// anew. A failure text becomes the provider's error.
QCoro::Task<QList<InstalledPackageInfo>> loadInstalledPackages(Ref ref);
inline const auto installedPackagesInfoProvider =
    FutureProvider<QList<InstalledPackageInfo>>::autoDispose("installedPackagesInfoProvider",
                                                             loadInstalledPackages);

/// How long an icon stays after its last row left the screen.
inline constexpr std::chrono::milliseconds kPackageIconKeep = std::chrono::seconds(10);

/// The icon of one executable file name; kept kPackageIconKeep after its last listener. A
/// missing icon ("no icon for [name]") becomes the provider's error.
QCoro::Task<QImage> loadPackageIcon(Ref ref, QString packageName);
inline const auto packageIconProvider = FutureProvider<QImage>::family<QString>(
    "packageIconProvider", loadPackageIcon, Lifetime::AutoDispose);

}  // namespace velmorin
