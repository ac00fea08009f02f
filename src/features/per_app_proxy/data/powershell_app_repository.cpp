#include "features/per_app_proxy/data/powershell_app_repository.h"

#include "core/logger/logger.h"
#include "core/platform/child_process.h"
#include "features/per_app_proxy/data/powershell_scripts.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace velmorin {

namespace {

using R = Result<QString, std::vector<RunningProgram>>;

QCoro::Task<R> listWith(PowerShell shell, Logger& log) {
  const std::optional<QString> output = co_await shell.run(
      powershell::kProcessListScript, PerAppProxyRepositoryWindowsImpl::kListLimit, log);
  if (!output) co_return R(Left{QStringLiteral("error running powershell")});
  try {
    co_return R(Right{powershell::readProcessList(output->toUtf8())});
  } catch (const std::exception& e) {
    log.warning(QStringLiteral("error parsing process list: ") + QString::fromUtf8(e.what()));
  }
  co_return R(Left{QStringLiteral("error parsing process list")});
}

/// The list file for the icon script: every path, CR LF between them, UTF-8.
void writeListFile(const QString& file, const QStringList& paths) {
  QFile list(file);
  if (!list.open(QIODevice::WriteOnly) ||
      list.write(paths.join(QStringLiteral("\r\n")).toUtf8()) < 0 || !list.flush())
    throw std::runtime_error("cannot write " + file.toStdString() + ": " +
                             list.errorString().toStdString());
}

QCoro::Task<QHash<QString, QByteArray>> iconsWith(PowerShell shell, QStringList paths,
                                                  Logger& log) {
  const auto warn = [&log](const QString& error) {
    log.warning(QStringLiteral("error extracting icons: ") + error);
  };
  // Removed with everything in it when this run ends, whatever happens.
  QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/velmorinvpn_iconsXXXXXX"));
  if (!folder.isValid()) {
    warn(folder.errorString());
    co_return {};
  }
  const QString listFile = QDir::toNativeSeparators(folder.filePath(QStringLiteral("paths.txt")));
  try {
    writeListFile(listFile, paths);
  } catch (const std::exception& e) {
    warn(QString::fromUtf8(e.what()));
    co_return {};
  }
  const std::optional<QString> output = co_await shell.run(
      powershell::iconScriptFor(listFile), PerAppProxyRepositoryWindowsImpl::kIconLimit, log);
  if (!output) co_return {};
  try {
    co_return powershell::readIconMap(output->toUtf8());
  } catch (const std::exception& e) {
    warn(QString::fromUtf8(e.what()));
  }
  co_return {};
}

QCoro::Task<std::optional<QString>> pickWith(PowerShell shell) {
  const QStringList arguments = {
      QStringLiteral("-NoProfile"),      QStringLiteral("-ExecutionPolicy"),
      QStringLiteral("Bypass"),          QStringLiteral("-STA"),
      QStringLiteral("-EncodedCommand"), powershell::encodeCommand(powershell::kPickerScript)};
  const ChildRun run = co_await runChild(shell.program, arguments, std::nullopt, *shell.clock);
  const QString path = QString::fromUtf8(run.standardOutput).trimmed();
  if (!run.failure.isEmpty() || run.exitCode != 0 || path.isEmpty()) co_return std::nullopt;
  co_return path;
}

}  // namespace

QCoro::Task<std::optional<QString>> PowerShell::run(QString script, std::chrono::seconds limit,
                                                    Logger& log) const {
  const QStringList arguments = {
      QStringLiteral("-NoProfile"),       QStringLiteral("-NonInteractive"),
      QStringLiteral("-ExecutionPolicy"), QStringLiteral("Bypass"),
      QStringLiteral("-EncodedCommand"),  powershell::encodeCommand(script)};
  const ChildRun run =
      co_await runChild(program, arguments, std::chrono::duration_cast<Millis>(limit), *clock);
  if (!run.failure.isEmpty()) {
    log.warning(QStringLiteral("error running powershell: ") + run.failure);
    co_return std::nullopt;
  }
  if (run.exitCode != 0) {
    log.warning(QStringLiteral("powershell exited with %1: %2")
                    .arg(run.exitCode)
                    .arg(QString::fromUtf8(run.standardError)));
    co_return std::nullopt;
  }
  co_return QString::fromUtf8(run.standardOutput).trimmed();
}

PerAppProxyRepositoryWindowsImpl::PerAppProxyRepositoryWindowsImpl(PowerShell powershell)
    : powershell_(std::move(powershell)) {}

QCoro::Task<Result<QString, std::vector<RunningProgram>>>
PerAppProxyRepositoryWindowsImpl::listRunning() {
  logger().debug(QStringLiteral("getting running windows applications"));
  return listWith(powershell_, logger());
}

QCoro::Task<PerAppProxyRepositoryWindowsImpl::IconMap> PerAppProxyRepositoryWindowsImpl::findIcons(
    QStringList paths) {
  return iconsWith(powershell_, std::move(paths), logger());
}

QString PerAppProxyRepositoryWindowsImpl::fileNameOf(const QString& path) const {
  return powershell::windowsFileName(path);
}

PowerShellExecutablePicker::PowerShellExecutablePicker(PowerShell powershell)
    : powershell_(std::move(powershell)) {}

QCoro::Task<std::optional<QString>> PowerShellExecutablePicker::pickExecutable(QString) {
  return pickWith(powershell_);
}

}  // namespace velmorin
