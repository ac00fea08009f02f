#include "core/platform/child_process.h"

#include "core/async/completer.h"

#include <QCoreApplication>
#include <QStandardPaths>

#include <functional>
#include <memory>

namespace velmorin {

ChildProcess::~ChildProcess() {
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

namespace {

/// How long a killed child's end is awaited before the run answers without it (`ChildProcess`
/// reaps it later).
constexpr Millis kReapLimit{500};

/// A wait of `awaitEndOr` that no timer ends.
constexpr Millis kNoLimit{std::chrono::hours(24 * 365)};

}  // namespace

QCoro::Task<bool> awaitProcessEnd(QProcess& process, Millis limit, Clock& clock) {
  if (process.state() == QProcess::NotRunning) co_return true;
  Completer<bool> ended;
  // Held as std::function: a closure type kept in the coroutine's frame has no linkage.
  const std::function<void(bool)> endWith = [ended](bool value) {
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
  TimerHandle timer;
  if (limit < kNoLimit) timer = clock.singleShot(limit, [endWith] { endWith(false); });
  const bool value = co_await ended.future();
  co_return value;
}

QCoro::Task<ChildRun> runChild(QString program, QStringList arguments, std::optional<Millis> limit,
                               Clock& clock, qint64 outputLimit) {
  const ChildProcess child;
  QProcess& process = *child;
  process.setProcessChannelMode(QProcess::SeparateChannels);
  // The output is taken as it comes, so that a child that writes without end is stopped.
  auto run = std::make_shared<ChildRun>();
  QObject readers;
  const std::function<void(QProcess::ProcessChannel)> take =
      [&process, run, outputLimit](QProcess::ProcessChannel channel) {
        QByteArray& into =
            channel == QProcess::StandardOutput ? run->standardOutput : run->standardError;
        process.setReadChannel(channel);
        into += process.readAll();
        if (into.size() > outputLimit && run->failure.isEmpty()) {
          run->failure = QStringLiteral("the program wrote more than %1 bytes").arg(outputLimit);
          process.kill();
        }
      };
  QObject::connect(&process, &QProcess::readyReadStandardOutput, &readers,
                   [take] { take(QProcess::StandardOutput); });
  QObject::connect(&process, &QProcess::readyReadStandardError, &readers,
                   [take] { take(QProcess::StandardError); });
  // A bare name is looked up on the search path only, once (never in the current folder, where
  // Windows would look first): the program found is the one started.
  const bool bare = !program.contains(u'/') && !program.contains(u'\\');
  const QString executable = bare ? QStandardPaths::findExecutable(program) : program;
  if (executable.isEmpty()) {
    run->failure = QStringLiteral("%1 is not on the search path").arg(program);
    co_return *run;
  }
  process.start(executable, arguments);
  const bool ended = co_await awaitProcessEnd(process, limit.value_or(kNoLimit), clock);
  if (!ended) {
    process.kill();
    co_await awaitProcessEnd(process, kReapLimit, clock);
    run->failure = QStringLiteral("the program did not end within %1 ms").arg(limit->count());
    co_return *run;
  }
  if (process.error() == QProcess::FailedToStart) {
    run->failure = process.errorString();
    co_return *run;
  }
  take(QProcess::StandardOutput);
  take(QProcess::StandardError);
  if (run->failure.isEmpty() && process.exitStatus() != QProcess::NormalExit)
    run->failure = QStringLiteral("the program crashed");
  run->exitCode = process.exitCode();
  co_return *run;
}

}  // namespace velmorin
