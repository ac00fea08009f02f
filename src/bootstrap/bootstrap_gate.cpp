/*
 * Takes start-up through a chain of phases: proxy check, internet check, backend wait, boot steps,
 * then the application or an error screen. The two checks and the backend wait each run as a
 * coroutine holding an attempt number; after awaiting, they go on only while the gate exists and
 * that number is current, so a retry or skip overtakes them simply by taking a new number. The
 * phase selects the screen, the step rows show progress and the report gathers issues. User
 * actions re-enter the chain at a chosen point, with busy_ turning away actions that would
 * overlap.
 */
#include "bootstrap/bootstrap_gate.h"

#include "bootstrap/connectivity.h"
#include "bootstrap/readable_error.h"
#include "core/async/fire_and_forget.h"
#include "core/async/timeout.h"
#include "core/logger/logger.h"
#include "core/platform/system_proxy.h"
#include "core/state/clock_provider.h"
#include "core/state/provider_container.h"

#include <QCoreApplication>
#include <QTimer>

namespace velmorin {
namespace {

// The boot report's messages here are Russian on purpose, the same in every interface language.

Logger& bootLog() { return Logger::bootstrap(); }

/// The backend wait ran out of time.
class BackendWaitTimeout final : public TimeoutError {
 public:
  // The message below spells out its seconds instead of deriving them from kBackendWaitLimit, so
  // the two have to be changed together.
  BackendWaitTimeout() : TimeoutError(kBackendWaitLimit) {}
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  // Kept as a member because what() returns a pointer into it, which must stay valid as long as
  // the exception does.
  std::string message_ = QStringLiteral("Подключение к серверу: таймаут 120 сек").toStdString();
};

StepStatus rowStatusOf(AppwriteStageStatus status) {
  switch (status) {
    case AppwriteStageStatus::pending:
      return StepStatus::pending;
    case AppwriteStageStatus::running:
      return StepStatus::running;
    case AppwriteStageStatus::success:
      return StepStatus::done;
    case AppwriteStageStatus::failed:
      return StepStatus::failed;
    case AppwriteStageStatus::skipped:
      return StepStatus::skipped;
  }
  return StepStatus::pending;
}

// A stage absent from the map counts as pending, so callers can look up stages in a partly filled
// or empty map.
AppwriteStageStatus stageIn(const AppwriteConnectStages& stages, AppwriteConnectStage stage) {
  const auto it = stages.find(stage);
  return it == stages.end() ? AppwriteStageStatus::pending : it->second;
}

}  // namespace

// These names go into the phase log line that the start-up benchmark reads, so renaming one
// changes what it sees.
QString bootPhaseName(BootPhase phase) {
  switch (phase) {
    case BootPhase::proxyCheck:
      return QStringLiteral("proxyCheck");
    case BootPhase::connecting:
      return QStringLiteral("connecting");
    case BootPhase::noInternet:
      return QStringLiteral("noInternet");
    case BootPhase::netError:
      return QStringLiteral("netError");
    case BootPhase::booting:
      return QStringLiteral("booting");
    case BootPhase::done:
      return QStringLiteral("done");
    case BootPhase::fatalError:
      return QStringLiteral("fatalError");
  }
  return {};
}

BootstrapGate::BootstrapGate(ProviderContainer& container, Environment environment,
                             AppThemeMode themeMode, BootGateServices services, QObject* parent)
    : QObject(parent),
      container_(container),
      environment_(environment),
      themeMode_(themeMode),
      services_(std::move(services)),
      steps_(new BootSteps(buildSteps(), this)) {}

// Coroutines hold their own copy of this flag and can still read it once the gate's memory is
// gone. They must test it before touching a member after an await.
BootstrapGate::~BootstrapGate() {
  *alive_ = false;
  end();
}

// Without an errorMessage the previous text stays; an empty string clears it. The proxy question
// is overwritten on each call.
void BootstrapGate::setPhase(BootPhase phase, std::optional<QString> errorMessage,
                             bool proxyQuestion) {
  // Names the screen shown from here on (the start-up benchmark reads it too).
  if (phase != phase_) bootLog().info(QStringLiteral("Boot gate phase: ") + bootPhaseName(phase));
  phase_ = phase;
  proxyQuestion_ = proxyQuestion;
  if (errorMessage) errorMessage_ = *errorMessage;
  // Emitted even when the phase is unchanged: after retry() the phase is already proxyCheck when
  // the proxy question is raised, and the screen still has to learn of it.
  Q_EMIT changed();
}

void BootstrapGate::addIssue(const QString& message, int row, IssueType type) {
  report_.add(message, row, steps_->label(row), type);
}

void BootstrapGate::resetBackend(bool offline) {
  // The client built again reads the mode once, so the mode is set first.
  container_.notifier(appwriteOfflineModeProvider).set(offline);
  // Drops the earlier client, so that the next wait is for a newly built one and not for the
  // outcome of the last attempt.
  container_.invalidate(appwriteClientProvider);
}

// ---- life cycle ----

void BootstrapGate::start() {
  // Comes first because the later stages return at once while this is false.
  mounted_ = true;
  openWindowEarly();
  beginProxyCheck();
}

void BootstrapGate::end() {
  mounted_ = false;
  newAttempt();
  // The listener captures this gate, so it must not outlive it.
  stagesSubscription_.reset();
}

void BootstrapGate::openWindowEarly() {
  if (!services_.openWindow) return;
  // The timer's callback gets its own copy, so an opening already under way does not reach back
  // into the gate. The timer itself is dropped if the gate is destroyed first.
  auto openWindow = services_.openWindow;
  // In the next turn of the event loop, after the start has finished.
  QTimer::singleShot(0, this, [openWindow] {
    // The function is passed as a parameter, which is copied into the coroutine's frame. A capture
    // would live in the lambda object, which is gone once the first suspension returns to the
    // caller.
    const auto run = [](std::function<QCoro::Task<>()> open) -> QCoro::Task<> {
      try {
        co_await open();
        bootLog().info(QStringLiteral("Window opened early (before connectivity checks)"));
      } catch (...) {
        bootLog().warning(QStringLiteral("Early window open failed: ") +
                          AnyError::current().toString());
      }
    };
    fireAndForget(run(openWindow));
  });
}

// ---- proxy check ----

void BootstrapGate::beginProxyCheck() {
  steps_->set(kSystemProxyRow, StepStatus::running);
  fireAndForget(runProxyCheck(newAttempt()));
}

QCoro::Task<> BootstrapGate::runProxyCheck(quint64 attempt) {
  const auto alive = alive_;
  // Stays false when the check throws: the failure becomes a warning in the report, the row is
  // marked done and start-up goes on to the internet check.
  bool enabled = false;
  std::exception_ptr failure;
  try {
    const auto utils = container_.read(windowsProxyUtilsProvider);
    // A proxy setting the client left behind (it ended while connected) is given back first, so
    // that the user is never asked about the client's own proxy.
    co_await utils->restoreLeftover();
    enabled = co_await utils->isProxyEnabled();
  } catch (...) {
    // Handled only after the test below, so a failure from an overtaken check leaves no log line
    // or issue.
    failure = std::current_exception();
  }
  // A check overtaken by a retry, or answered after the gate left, changes nothing.
  if (!*alive || !isCurrent(attempt)) co_return;
  if (failure) {
    const AnyError error(failure);
    bootLog().error(QStringLiteral("isProxyEnabled() crashed"), error, StackTrace::current());
    addIssue(QStringLiteral("Не удалось проверить прокси: ") + error.toString(), kSystemProxyRow,
             IssueType::warning);
  }
  if (enabled) {
    steps_->set(kSystemProxyRow, StepStatus::failed);
    bootLog().info(QStringLiteral("System proxy detected → showing dialog"));
    setPhase(BootPhase::proxyCheck, std::nullopt, /*proxyQuestion=*/true);
    // The chain pauses here until onProxyKeep() or onProxyDisable() carries it on to the internet
    // check.
    co_return;
  }
  steps_->set(kSystemProxyRow, StepStatus::done);
  beginInternetCheck();
}

// ---- internet check ----

void BootstrapGate::beginInternetCheck(Millis shownAtLeast) {
  if (!mounted_) return;
  // The empty string clears an error text left by an earlier failed connection.
  setPhase(BootPhase::connecting, QString());
  steps_->set(kInternetRow, StepStatus::running);
  fireAndForget(runInternetCheck(newAttempt(), shownAtLeast));
}

QCoro::Task<> BootstrapGate::runInternetCheck(quint64 attempt, Millis shownAtLeast) {
  const auto alive = alive_;
  Clock* clock = container_.read(clockProvider);
  const auto started = clock->now();
  bool reachable = false;
  std::exception_ptr failure;
  try {
    reachable =
        co_await hasInternetConnectivity(container_.read(probeNetworkProvider),
                                         container_.read(connectivityTargetsProvider), *clock);
  } catch (...) {
    failure = std::current_exception();
  }
  // The phase is tested too because forceFinish() can move it on without taking a new attempt
  // number.
  if (!*alive || !isCurrent(attempt) || phase_ != BootPhase::connecting) co_return;
  const auto shown = std::chrono::duration_cast<Millis>(clock->now() - started);
  // Holds back a negative result so that the checking screen doesn't just flash by. With a minimum
  // of 800 ms and an answer after 300 ms, it sleeps for 500 ms. A positive result goes on at once;
  // an exception leaves reachable false and so waits as well.
  if (!reachable && shown < shownAtLeast) {
    co_await clock->sleep(shownAtLeast - shown);
    // The sleep is another suspension in which the user may have acted or the gate may have gone,
    // so the same tests are repeated.
    if (!*alive || !isCurrent(attempt) || phase_ != BootPhase::connecting) co_return;
  }
  if (failure) {
    const QString error = AnyError(failure).toString();
    bootLog().warning(QStringLiteral("Internet check error: ") + error);
    steps_->set(kInternetRow, StepStatus::failed);
    addIssue(QStringLiteral("Исключение при проверке: ") + error, kInternetRow, IssueType::failed);
    setPhase(BootPhase::noInternet);
  } else if (reachable) {
    bootLog().info(QStringLiteral("Internet check passed → connecting to server"));
    steps_->set(kInternetRow, StepStatus::done);
    beginConnecting();
  } else {
    bootLog().info(QStringLiteral("Internet check failed → no internet"));
    steps_->set(kInternetRow, StepStatus::failed);
    addIssue(QStringLiteral("Публичные DNS-серверы недоступны"), kInternetRow, IssueType::failed);
    setPhase(BootPhase::noInternet);
  }
}

// ---- backend wait ----

void BootstrapGate::beginConnecting() {
  if (!mounted_) return;
  // Coming from the internet check the phase is already connecting, and setting it again would
  // only emit another change.
  if (phase_ != BootPhase::connecting) setPhase(BootPhase::connecting, QString());
  // Subscribes before the wait starts, so that the stage changes it causes reach the rows.
  watchConnectStages();
  fireAndForget(connectAppwrite(newAttempt()));
}

QCoro::Task<> BootstrapGate::connectAppwrite(quint64 attempt) {
  const auto alive = alive_;
  steps_->set(kSecureConnectionRow, StepStatus::running);
  std::exception_ptr failure;
  try {
    // The inner try swaps the general timeout for one with a text meant for the user; other errors
    // pass through unchanged. Both end in the outer handler.
    try {
      co_await withTimeout(container_.future(appwriteClientProvider), kBackendWaitLimit,
                           *container_.read(clockProvider));
    } catch (const TimeoutError&) {
      throw BackendWaitTimeout();
    }
  } catch (...) {
    failure = std::current_exception();
  }
  // An abandoned wait (skip, retry, the gate gone) changes nothing, its row included.
  if (!*alive || !isCurrent(attempt)) co_return;
  if (!failure) {
    steps_->set(kSecureConnectionRow, StepStatus::done);
    bootLog().info(QStringLiteral("Appwrite: connected."));
    onAppwriteSuccess();
    co_return;
  }
  steps_->set(kSecureConnectionRow, StepStatus::failed);
  bootLog().warning(QStringLiteral("Appwrite failed: ") + AnyError(failure).toString());
  onAppwriteFailure(readableError(failure));
}

// The phase test keeps a late success from starting the boot steps when another screen has taken
// over.
void BootstrapGate::onAppwriteSuccess() {
  if (mounted_ && phase_ == BootPhase::connecting) beginBooting();
}

void BootstrapGate::onAppwriteFailure(const QString& text) {
  if (!mounted_ || phase_ != BootPhase::connecting) return;
  bootLog().warning(QStringLiteral("Appwrite connection failed → showing error dialog: ") + text);
  addIssue(text, kSecureConnectionRow, IssueType::failed);
  setPhase(BootPhase::netError, text);
}

void BootstrapGate::watchConnectStages() {
  // One subscription serves all attempts, since a second listener would report each failed stage
  // twice. end() removes it.
  if (stagesSubscription_) return;
  stagesSubscription_.emplace(container_.listen(
      appwriteConnectStagesProvider,
      [this](const std::optional<AppwriteConnectStages>& previous,
             const AppwriteConnectStages& next) { mirrorStages(previous, next); }));
}

void BootstrapGate::mirrorStages(const std::optional<AppwriteConnectStages>& previous,
                                 const AppwriteConnectStages& next) {
  if (!mounted_ || phase_ != BootPhase::connecting) return;
  std::vector<std::pair<int, StepStatus>> changes;
  std::vector<int> failedRows;
  for (const auto stage : kAppwriteConnectStages) {
    // Stages occupy consecutive rows: the one at position 1 belongs to row kStageBaseIdx + 1.
    const int row = kStageBaseIdx + appwriteConnectStagePosition(stage);
    const AppwriteStageStatus status = stageIn(next, stage);
    changes.emplace_back(row, rowStatusOf(status));
    // Reports a stage only when it turns to failed. If stage A failed in the previous map and
    // still does while B has just failed, only B's row gets an issue. Without a previous map, a
    // failed stage counts as new.
    if (status == AppwriteStageStatus::failed &&
        (!previous || stageIn(*previous, stage) != AppwriteStageStatus::failed))
      failedRows.push_back(row);
  }
  steps_->setMany(changes);
  for (const int row : failedRows)
    addIssue(QStringLiteral("Ошибка — переход к следующему этапу"), row, IssueType::warning);
}

// ---- user actions ----

void BootstrapGate::onProxyKeep() {
  if (busy_) return;
  busy_ = true;
  bootLog().info(QStringLiteral("User chose to keep system proxy"));
  steps_->set(kSystemProxyRow, StepStatus::skipped);
  addIssue(QStringLiteral("Пользователь оставил системный прокси включённым"), kSystemProxyRow,
           IssueType::warning);
  // Released before moving on, so that the actions on the next screen are accepted.
  busy_ = false;
  beginInternetCheck();
}

void BootstrapGate::onProxyDisable() {
  if (busy_) return;
  // Stays set until disableProxy() finishes, so a second click, a skip or a retry in the meantime
  // is ignored.
  busy_ = true;
  fireAndForget(disableProxy());
}

QCoro::Task<> BootstrapGate::disableProxy() {
  const auto alive = alive_;
  std::exception_ptr failure;
  try {
    const auto utils = container_.read(windowsProxyUtilsProvider);
    co_await utils->disableProxy();
  } catch (...) {
    failure = std::current_exception();
  }
  // No attempt number is needed, as busy_ holds off the retry and skip actions. If the gate has
  // merely ended, beginInternetCheck() stops the chain.
  if (!*alive) co_return;
  if (failure) {
    const AnyError error(failure);
    bootLog().error(QStringLiteral("Failed to disable proxy"), error, StackTrace::current());
    addIssue(QStringLiteral("Не удалось отключить прокси: ") + error.toString(), kSystemProxyRow,
             IssueType::failed);
    steps_->set(kSystemProxyRow, StepStatus::failed);
  } else {
    bootLog().info(QStringLiteral("System proxy disabled by user during bootstrap"));
    steps_->set(kSystemProxyRow, StepStatus::done);
  }
  busy_ = false;
  // Runs after a failure too: a proxy that could not be switched off is reported but does not
  // block start-up.
  beginInternetCheck();
}

// Unlike retry(), this keeps the report and the proxy row, and repeats only the internet check and
// what follows it.
void BootstrapGate::retryConnectivity() {
  if (busy_) return;
  busy_ = true;
  resetBackend(false);
  // Set after the backend reset, so that the rows end up pending whatever the reset did to them.
  steps_->setMany({{kInternetRow, StepStatus::pending},
                   {kSecureConnectionRow, StepStatus::pending},
                   {kStageBaseIdx, StepStatus::pending},
                   {kStageBaseIdx + 1, StepStatus::pending},
                   {kStageBaseIdx + 2, StepStatus::pending}});
  busy_ = false;
  beginInternetCheck(kRetryCheckShown);
}

void BootstrapGate::skipAndLaunch() {
  if (busy_) return;
  goOffline();
}

void BootstrapGate::goOffline() {
  newAttempt();  // the running check or wait is abandoned
  // The rows are settled before the backend client is dropped: dropping it starts a new attempt
  // at once, whose stage reset would otherwise reach the stage rows.
  if (steps_->status(kInternetRow) != StepStatus::done) {
    steps_->set(kInternetRow, StepStatus::skipped);
    addIssue(QStringLiteral("Пропущено пользователем"), kInternetRow, IssueType::skipped);
  }
  std::vector<std::pair<int, StepStatus>> changes{{kSecureConnectionRow, StepStatus::skipped}};
  // Stages that succeeded keep their mark: with the first done and the second failed, only the
  // second and third become skipped.
  for (int row = kStageBaseIdx; row < kStageBaseIdx + 3; ++row)
    if (steps_->status(row) != StepStatus::done) changes.emplace_back(row, StepStatus::skipped);
  steps_->setMany(changes);
  addIssue(QStringLiteral("Пропущено пользователем, запуск в офлайн-режиме"), kSecureConnectionRow,
           IssueType::skipped);
  // Offline first: the client built again is then the unconfigured one, with no stage reset.
  container_.notifier(appwriteOfflineModeProvider).set(true);
  container_.invalidate(appwriteClientProvider);
  beginBooting();
}

void BootstrapGate::clearAllData() {
  if (!services_.clearAllDataAndRestart) {
    Logger::app().warning(QStringLiteral("Clear-all is not available in this build"));
    return;
  }
  fireAndForget(services_.clearAllDataAndRestart());  // ends the process when done
}

void BootstrapGate::retry() {
  if (busy_) return;
  busy_ = true;
  // Logged before the report is cleared, otherwise the issues of the abandoned attempt would be
  // lost.
  if (!report_.isEmpty()) bootLog().info(QStringLiteral("Previous attempt: ") + report_.summary());
  report_.clear();
  // Makes running checks stale before the rows are replaced, so that a late answer can't mark a
  // row of the new list.
  newAttempt();
  resetBackend(false);
  steps_->replace(buildSteps());
  setPhase(BootPhase::proxyCheck, QString());
  busy_ = false;
  beginProxyCheck();
}

void BootstrapGate::quit() {
  if (services_.quit)
    services_.quit();
  else
    QCoreApplication::quit();
}

// ---- steps ----

void BootstrapGate::beginBooting() {
  if (!mounted_) return;
  // Set before the runner is called, since its steps begin at once and read the phase when one
  // fails.
  setPhase(BootPhase::booting);
  // The runner has to end in completeBooting() or failBooting(), or the gate stays on the booting
  // screen. With no runner there is nothing to wait for.
  if (services_.runSteps)
    services_.runSteps(*this);
  else
    completeBooting();
}

// Suspends the failed step until the user answers: true repeats it, false skips it. An ended gate
// answers false straight away, as no screen is left to ask on.
QCoro::Task<bool> BootstrapGate::onStepError(int index, QString text) {
  if (!mounted_) co_return false;
  Completer<bool> decision;
  // The member shares its state with the local completer, so completing it in answerStepQuestion()
  // resumes the await below.
  stepDecision_ = decision;
  stepErrorText_ = text;
  failedStepIndex_ = index;
  Q_EMIT changed();
  const bool retry = co_await decision.future();
  co_return retry;
}

void BootstrapGate::answerStepQuestion(bool retry) {
  // Taking the completer out of the member means a second click finds nothing to complete. With no
  // question open, the call only clears the fields and signals.
  std::optional<Completer<bool>> decision = std::exchange(stepDecision_, std::nullopt);
  stepErrorText_.clear();
  failedStepIndex_ = -1;
  Q_EMIT changed();
  // Completed last because it can resume the waiting step, which must find the old question
  // already cleared.
  if (decision) decision->complete(retry);
}

void BootstrapGate::retryFailedStep() { answerStepQuestion(true); }

void BootstrapGate::skipFailedStep() { answerStepQuestion(false); }

void BootstrapGate::forceFinish() {
  if (busy_) return;
  busy_ = true;
  // Releases a step that is waiting for an answer, which would otherwise stay suspended behind the
  // application.
  answerStepQuestion(false);
  std::vector<std::pair<int, StepStatus>> changes;
  for (int row = 0; row < steps_->size(); ++row) {
    const StepStatus status = steps_->status(row);
    // Settled rows keep their mark. With rows done, failed and pending, the last two become
    // skipped and each gets an issue.
    if (status == StepStatus::done || status == StepStatus::skipped) continue;
    addIssue(QStringLiteral("Принудительный пропуск (запуск как есть)"), row, IssueType::skipped);
    changes.emplace_back(row, StepStatus::skipped);
  }
  steps_->setMany(changes);
  bootLog().info(report_.summary());
  busy_ = false;
  // The step runner is not stopped: the remaining steps go on behind the application, and one that
  // fails from now on sees this phase and is skipped without a question.
  if (mounted_) setPhase(BootPhase::done);
}

void BootstrapGate::completeBooting() {
  bootLog().info(report_.summary());
  // After forceFinish() the phase is already done, so this only signals once more, with no second
  // phase line in the log.
  if (mounted_) setPhase(BootPhase::done);
}

void BootstrapGate::failBooting(const QString& text) {
  bootLog().info(report_.summary());
  if (mounted_) setPhase(BootPhase::fatalError, text);
}

}  // namespace velmorin
