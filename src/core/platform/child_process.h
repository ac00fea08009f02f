#pragma once

// Child processes awaited on the event loop: a program started directly (no shell) with a fixed
// argument list, its output read as it comes, bounded in size and optionally in time.

#include "core/async/clock.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <optional>

namespace velmorin {

/// The QProcess of one run, on the heap so that it can outlive the run: a child still running
/// when the run ends is killed and its QProcess deletes itself once Qt has reaped the child.
/// Nothing waits on the UI thread (a QProcess destroyed while its child runs would), and neither
/// a zombie nor a QProcess is left behind.
class ChildProcess {
 public:
  ChildProcess() = default;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  QProcess& operator*() const { return *process_; }

 private:
  QProcess* process_ = new QProcess;
};

/// Waits until `process` has ended or could not start (true) or `limit` has passed on `clock`
/// (false). The answer comes in a later turn of the event loop, never inside the process's own
/// signal or the timer's callback, so that the process can go away when the waiter resumes.
QCoro::Task<bool> awaitProcessEnd(QProcess& process, Millis limit, Clock& clock);

/// How one child run ended.
struct ChildRun {
  /// Empty when the program ran to its end; else why not: it could not start, passed its time
  /// limit, crashed or wrote more than allowed.
  QString failure;
  int exitCode = -1;
  QByteArray standardOutput;
  QByteArray standardError;
};

/// Each output channel of a child run keeps at most this much; more ends the run.
inline constexpr qint64 kChildOutputLimit = 64LL * 1024 * 1024;

/// Runs `program` with `arguments` as a child process (no shell) and collects its output. A bare
/// program name is found on the search path (not in the current folder). A run
/// past `limit` (none: no limit) or past `outputLimit` bytes on a channel is killed and fails.
QCoro::Task<ChildRun> runChild(QString program, QStringList arguments, std::optional<Millis> limit,
                               Clock& clock, qint64 outputLimit = kChildOutputLimit);

}  // namespace velmorin
