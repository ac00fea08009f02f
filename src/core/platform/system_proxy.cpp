#include "core/platform/system_proxy.h"

#include "core/directories/app_directories_provider.h"
#include "core/platform/child_process.h"
#include "core/platform/system_proxy_owner.h"
#include "core/state/provider_container.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTextStream>

namespace velmorin {

namespace {

void printLine(const QString& line) { QTextStream(stdout) << line << Qt::endl; }

}  // namespace

QCoro::Task<std::optional<QString>> runProgram(QString program, QStringList arguments,
                                               Clock& clock) {
  // The program found once on the search path is the one started (no second look-up), with a
  // fixed argument list and no shell.
  const QString executable = QStandardPaths::findExecutable(program);
  if (executable.isEmpty()) co_return std::nullopt;
  const ChildProcess child;
  QProcess& process = *child;
  process.start(executable, arguments);
  const bool ended = co_await awaitProcessEnd(process, kProgramRunLimit, clock);
  if (!ended) {
    // Past the limit: killed, and its end awaited for a short while so that the run usually
    // answers with the child already reaped; one slower still is left to `child`.
    process.kill();
    co_await awaitProcessEnd(process, kProgramReapLimit, clock);
    co_return std::nullopt;
  }
  if (process.error() == QProcess::FailedToStart || process.exitStatus() != QProcess::NormalExit ||
      process.exitCode() != 0)
    co_return std::nullopt;
  co_return QString::fromUtf8(process.readAllStandardOutput());
}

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
