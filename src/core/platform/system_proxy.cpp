#include "core/platform/system_proxy.h"

#include "core/directories/app_directories_provider.h"
#include "core/platform/system_proxy_owner.h"
#include "core/state/provider_container.h"

#include <QCoreApplication>
#include <QTextStream>

namespace velmorin {

namespace {

void printLine(const QString& line) { QTextStream(stdout) << line << Qt::endl; }

}  // namespace

DesktopProxyUtils::DesktopProxyUtils(DesktopTools tools,
                                     std::function<QCoro::Task<>()> restoreLeftover)
    : tools_(std::move(tools)), restoreLeftover_(std::move(restoreLeftover)) {}

std::vector<std::shared_ptr<DesktopProxyBackend>> DesktopProxyUtils::present() const {
  std::vector<std::shared_ptr<DesktopProxyBackend>> found;
  for (auto& backend : desktopProxyBackends(tools_))
    if (backend->present()) found.push_back(std::move(backend));
  return found;
}

QCoro::Task<bool> DesktopProxyUtils::isProxyEnabled() {
  bool enabled = false;
  for (const auto& backend : present()) {
    try {
      const bool manual = co_await backend->isManual();
      enabled = enabled || manual;
    } catch (const std::exception& error) {
      printLine(QStringLiteral("[Proxy] Check error: ") + QString::fromUtf8(error.what()));
    }
  }
  co_return enabled;
}

QCoro::Task<> DesktopProxyUtils::disableProxy() {
  for (const auto& backend : present()) {
    try {
      co_await backend->switchManualOff();
    } catch (const std::exception& error) {
      printLine(QStringLiteral("[Proxy] Disable error: ") + QString::fromUtf8(error.what()));
      co_return;
    }
  }
  printLine(QStringLiteral("[Proxy] Disabled"));
}

QCoro::Task<> DesktopProxyUtils::restoreLeftover() {
  if (!restoreLeftover_) co_return;
  try {
    co_await restoreLeftover_();
  } catch (const std::exception& error) {
    printLine(QStringLiteral("[Proxy] Restore error: ") + QString::fromUtf8(error.what()));
  }
}

namespace {
QCoro::Task<> restoreThroughOwner(ProviderContainer* container) {
  co_await container->future(appDirectoriesProvider);
  const std::shared_ptr<SystemProxyOwner> owner = container->read(systemProxyOwnerProvider);
  co_await owner->release();
}
}  // namespace

std::shared_ptr<WindowsProxyUtils> makeDesktopProxyUtils(ProviderContainer& container) {
  ProviderContainer* c = &container;
  return std::make_shared<DesktopProxyUtils>(DesktopTools::system(*container.read(clockProvider)),
                                             [c] { return restoreThroughOwner(c); });
}

}  // namespace velmorin
