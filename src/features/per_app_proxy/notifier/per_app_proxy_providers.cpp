#include "features/per_app_proxy/notifier/per_app_proxy_providers.h"

#include "features/per_app_proxy/data/per_app_proxy_repository_provider.h"

namespace velmorin {

// The repository is not held while its answer is awaited: when the container lets it go, it ends
// the waits on its worker.

QCoro::Task<QList<InstalledPackageInfo>> loadInstalledPackages(Ref ref) {
  const auto task = ref.watch(perAppProxyRepositoryProvider)->getInstalledPackages();
  auto result = co_await task.run();
  if (result.isLeft()) throw std::move(result).left();
  co_return std::move(result).right();
}

QCoro::Task<QImage> loadPackageIcon(Ref ref, QString packageName) {
  ref.disposeDelay(kPackageIconKeep);
  const auto task = ref.watch(perAppProxyRepositoryProvider)->getPackageIcon(packageName);
  auto result = co_await task.run();
  if (result.isLeft()) throw std::move(result).left();
  QImage image = QImage::fromData(result.right(), "PNG");
  if (image.isNull()) throw QStringLiteral("no icon for [") + packageName + u']';
  co_return image;
}

}  // namespace velmorin
