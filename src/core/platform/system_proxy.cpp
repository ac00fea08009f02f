#include "core/platform/system_proxy.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTextStream>

namespace velmorin {
namespace {

const QString kGsettings = QStringLiteral("gsettings");
const QString kSchema = QStringLiteral("org.gnome.system.proxy");
const QString kKey = QStringLiteral("mode");

void printLine(const QString& line) { QTextStream(stdout) << line << Qt::endl; }

}  // namespace

std::optional<QString> runProgram(const QString& program, const QStringList& arguments) {
  // The program found once on the search path is the one started (no second look-up), with a
  // fixed argument list and no shell.
  const QString executable = QStandardPaths::findExecutable(program);
  if (executable.isEmpty()) return std::nullopt;
  QProcess process;
  process.start(executable, arguments);
  if (!process.waitForFinished(3000)) {
    process.kill();
    process.waitForFinished(500);
    return std::nullopt;
  }
  if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) return std::nullopt;
  return QString::fromUtf8(process.readAllStandardOutput());
}

bool GsettingsProxyUtils::isProxyEnabled() {
  const auto out = run_(kGsettings, {QStringLiteral("get"), kSchema, kKey});
  if (!out) return false;
  // gsettings prints the value as a quoted text: 'none', 'manual' or 'auto'.
  const QString mode = out->trimmed().remove(QLatin1Char('\''));
  return mode == QLatin1String("manual") || mode == QLatin1String("auto");
}

void GsettingsProxyUtils::disableProxy() {
  if (!run_(kGsettings, {QStringLiteral("set"), kSchema, kKey, QStringLiteral("none")})) {
    printLine(QStringLiteral("[Proxy] Disable error: gsettings could not set the proxy mode"));
    return;
  }
  printLine(QStringLiteral("[Proxy] Disabled"));
}

}  // namespace velmorin
