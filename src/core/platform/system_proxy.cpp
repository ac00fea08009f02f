#include "core/platform/system_proxy.h"

#include "core/async/completer.h"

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

QCoro::Task<std::optional<QString>> runProgram(QString program, QStringList arguments, Clock& clock) {
  // The program found once on the search path is the one started (no second look-up), with a
  // fixed argument list and no shell.
  const QString executable = QStandardPaths::findExecutable(program);
  if (executable.isEmpty()) co_return std::nullopt;
  QProcess process;
  // True when the program ended by itself, false when it could not start or ran out of time.
  // The answer comes in a later turn of the event loop, never inside the process's own signal
  // or the timer's callback, so that the process can go away when the coroutine resumes.
  Completer<bool> ended;
  const auto endWith = [&process, ended](bool finished) {
    QMetaObject::invokeMethod(
        &process, [ended, finished]() mutable { ended.complete(finished); }, Qt::QueuedConnection);
  };
  QObject::connect(&process, &QProcess::finished, [endWith] { endWith(true); });
  QObject::connect(&process, &QProcess::errorOccurred, [endWith](QProcess::ProcessError error) {
    if (error == QProcess::FailedToStart) endWith(false);
  });
  TimerHandle limit = clock.singleShot(kProgramRunLimit, [endWith] { endWith(false); });
  process.start(executable, arguments);
  const bool finished = co_await ended.future();
  limit.cancel();
  if (!finished) {
    if (process.state() != QProcess::NotRunning) {
      process.kill();
      process.waitForFinished(500);  // reaps the killed child
    }
    co_return std::nullopt;
  }
  if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) co_return std::nullopt;
  co_return QString::fromUtf8(process.readAllStandardOutput());
}

bool isProxyModeOn(const QString& output) {
  // gsettings prints the value as a quoted text: 'none', 'manual' or 'auto'.
  const QString mode = output.trimmed().remove(QLatin1Char('\''));
  return mode == QLatin1String("manual") || mode == QLatin1String("auto");
}

GsettingsProxyUtils::GsettingsProxyUtils(Clock& clock)
    : run_([&clock](const QString& program, const QStringList& arguments) {
        return runProgram(program, arguments, clock);
      }) {}

QCoro::Task<bool> GsettingsProxyUtils::isProxyEnabled() {
  // Named first: GCC 12 cannot keep a braced argument list inside a co_await expression.
  const QStringList arguments{QStringLiteral("get"), kSchema, kKey};
  const auto out = co_await run_(kGsettings, arguments);
  co_return out && isProxyModeOn(*out);
}

QCoro::Task<> GsettingsProxyUtils::disableProxy() {
  const QStringList arguments{QStringLiteral("set"), kSchema, kKey, QStringLiteral("none")};
  const auto done = co_await run_(kGsettings, arguments);
  if (!done) {
    printLine(QStringLiteral("[Proxy] Disable error: gsettings could not set the proxy mode"));
    co_return;
  }
  printLine(QStringLiteral("[Proxy] Disabled"));
}

}  // namespace velmorin
