#include "core/platform/system_proxy.h"

#include "core/async/completer.h"
#include "core/directories/app_directories_provider.h"
#include "core/platform/system_proxy_owner.h"
#include "core/state/provider_container.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTextStream>

namespace velmorin {

// Named, not anonymous: what coroutine frames and classes with linkage hold must have
// linkage too, or GCC warns (-Wsubobject-linkage).
namespace system_proxy_parts {

/// The QProcess of one run, on the heap so that it can outlive the run: a child still running
/// when the run ends is killed and its QProcess deletes itself once Qt has reaped the child.
/// Nothing waits on the UI thread (a QProcess destroyed while its child runs would), and neither
/// a zombie nor a QProcess is left behind.
class ChildProcess {
 public:
  ChildProcess() = default;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess() {
    if (process_->state() == QProcess::NotRunning) {
      process_->deleteLater();
      return;
    }
    QProcess* process = process_;
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [process](QProcess::ProcessError error) {
                       if (error == QProcess::FailedToStart) process->deleteLater();
                     });
    process->kill();
  }

  QProcess& operator*() const { return *process_; }

 private:
  QProcess* process_ = new QProcess;
};

}  // namespace system_proxy_parts

namespace {

using namespace system_proxy_parts;

void printLine(const QString& line) { QTextStream(stdout) << line << Qt::endl; }

/// Waits until `process` has ended or could not start (true) or `limit` has passed on `clock`
/// (false). The answer comes in a later turn of the event loop, never inside the process's own
/// signal or the timer's callback, so that the process can go away when the waiter resumes.
QCoro::Task<bool> awaitEnd(QProcess& process, Millis limit, Clock& clock) {
  if (process.state() == QProcess::NotRunning) co_return true;
  Completer<bool> ended;
  const auto endWith = [ended](bool value) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [ended, value]() mutable { ended.complete(value); },
        Qt::QueuedConnection);
  };
  QObject connections;  // the process's signals reach this wait only
  QObject::connect(&process, &QProcess::finished, &connections, [endWith] { endWith(true); });
  QObject::connect(&process, &QProcess::errorOccurred, &connections,
                   [endWith](QProcess::ProcessError error) {
                     if (error == QProcess::FailedToStart) endWith(true);
                   });
  const TimerHandle timer = clock.singleShot(limit, [endWith] { endWith(false); });
  const bool value = co_await ended.future();
  co_return value;
}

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
  const bool ended = co_await awaitEnd(process, kProgramRunLimit, clock);
  if (!ended) {
    // Past the limit: killed, and its end awaited for a short while so that the run usually
    // answers with the child already reaped; one slower still is left to `child`.
    process.kill();
    co_await awaitEnd(process, kProgramReapLimit, clock);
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
