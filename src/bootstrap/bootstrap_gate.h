#pragma once

// The boot gate: owns start-up after the entry routine. It opens the window early, asks about a
// switched-on system proxy, probes the internet, waits for the backend client (or goes offline
// when the user skips), then hands over to the initialisation steps and finally to the
// application. Every problem and decision goes into the boot report.

#include "bootstrap/boot_rows.h"
#include "core/app_info/environment.h"
#include "core/appwrite/appwrite_client.h"
#include "core/async/clock.h"
#include "core/async/completer.h"
#include "core/async/subscription.h"
#include "core/theme/app_theme_mode.h"

#include <QObject>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace velmorin {

class ProviderContainer;

enum class BootPhase { proxyCheck, connecting, noInternet, netError, booting, done, fatalError };
QString bootPhaseName(BootPhase phase);

/// The backend wait's limit.
inline constexpr std::chrono::milliseconds kBackendWaitLimit{120000};

class BootstrapGate;

/// What the gate needs from outside start-up. Empty members fall back to the defaults named.
struct BootGateServices {
  /// Sets the window up and shows it (default: nothing).
  std::function<QCoro::Task<>()> openWindow;
  /// Wipes the client's data and relaunches it (default: logs that it is not available).
  std::function<QCoro::Task<>()> clearAllDataAndRestart;
  /// Ends the client when the boot window is closed before the hand-over (default: quits the
  /// application's event loop).
  std::function<void()> quit;
  /// Runs the initialisation steps; called once per entry into `booting` and must end with
  /// `gate.completeBooting()` or `gate.failBooting(text)` (default: completes at once).
  std::function<void(BootstrapGate& gate)> runSteps;
};

class BootstrapGate : public QObject {
  Q_OBJECT

 public:
  BootstrapGate(ProviderContainer& container, Environment environment, AppThemeMode themeMode,
                BootGateServices services = {}, QObject* parent = nullptr);
  ~BootstrapGate() override;

  ProviderContainer& container() const { return container_; }
  Environment environment() const { return environment_; }
  AppThemeMode themeMode() const { return themeMode_; }

  // ---- state ----
  /// In `proxyCheck` the system-proxy check runs until `proxyQuestionPending()` turns true.
  BootPhase phase() const { return phase_; }
  /// The check reported a switched-on proxy: the gate waits for Keep or Disable proxy (and for
  /// Disable's run). Only ever true in `proxyCheck`.
  bool proxyQuestionPending() const { return proxyQuestion_; }
  /// The text of the net-error block and of the fatal screen.
  const QString& errorMessage() const { return errorMessage_; }
  bool busy() const { return busy_; }
  /// Whether a failed step waits for Retry, Skip or "Launch as is".
  bool stepErrorPending() const { return stepDecision_.has_value(); }
  const QString& stepErrorText() const { return stepErrorText_; }
  int failedStepIndex() const { return failedStepIndex_; }
  BootSteps& steps() { return *steps_; }
  BootReport& report() { return report_; }
  /// True between start() and end().
  bool mounted() const { return mounted_; }

  // ---- life cycle ----
  /// The gate enters the screen: opens the window early, then checks the system proxy.
  void start();
  /// The gate leaves the screen: late results change nothing from now on.
  void end();

  // ---- checks (normally driven by the gate itself) ----
  /// Asks the desktop for the proxy mode without waiting: the answer moves the gate on.
  void beginProxyCheck();
  /// A failed check stays on screen as "checking" for at least `shownAtLeast` (a Retry, so that the
  /// user sees it ran: offline the probes fail within milliseconds).
  void beginInternetCheck(Millis shownAtLeast = Millis(0));
  static constexpr Millis kRetryCheckShown{800};
  void beginConnecting();
  void watchConnectStages();
  void beginBooting();

  // ---- user actions ----
  void onProxyKeep();
  void onProxyDisable();
  void retryConnectivity();
  void skipAndLaunch();
  void goOffline();
  void clearAllData();
  void retry();
  /// The boot window was closed before the application took over.
  void quit();

  // ---- the step runner's side ----
  /// A step failed with `text` on row `index`: shows the step-error block and answers true for
  /// Retry, false for Skip or "Launch as is" (false at once when the gate has ended).
  QCoro::Task<bool> onStepError(int index, QString text);
  void retryFailedStep();
  void skipFailedStep();
  /// "Launch as is": answers a pending step question with Skip, marks every unfinished row as a
  /// forced skip and shows the application while the steps go on.
  void forceFinish();
  /// The steps ended: logs the report's summary and shows the application.
  void completeBooting();
  /// An error escaped the steps: logs the summary and shows the fatal screen with `text`.
  void failBooting(const QString& text);

 Q_SIGNALS:
  /// phase, errorMessage, busy or the step question changed.
  void changed();

 private:
  /// Every phase entry clears the proxy question unless it is the one asking it.
  void setPhase(BootPhase phase, std::optional<QString> errorMessage = std::nullopt,
                bool proxyQuestion = false);
  void addIssue(const QString& message, int row, IssueType type);
  void resetBackend(bool offline);
  void openWindowEarly();
  void mirrorStages(const std::optional<AppwriteConnectStages>& previous,
                    const AppwriteConnectStages& next);
  /// Starts a new attempt of the checks; results of older attempts are dropped.
  quint64 newAttempt() { return ++attempt_; }
  bool isCurrent(quint64 attempt) const { return mounted_ && attempt == attempt_; }
  QCoro::Task<> runProxyCheck(quint64 attempt);
  QCoro::Task<> disableProxy();
  QCoro::Task<> runInternetCheck(quint64 attempt, Millis shownAtLeast);
  QCoro::Task<> connectAppwrite(quint64 attempt);
  void onAppwriteFailure(const QString& text);
  void onAppwriteSuccess();
  void answerStepQuestion(bool retry);

  ProviderContainer& container_;
  Environment environment_;
  AppThemeMode themeMode_;
  BootGateServices services_;

  BootPhase phase_ = BootPhase::proxyCheck;
  bool proxyQuestion_ = false;
  QString errorMessage_;
  std::optional<Completer<bool>> stepDecision_;
  QString stepErrorText_;
  int failedStepIndex_ = -1;
  BootReport report_;
  bool busy_ = false;
  bool mounted_ = false;
  quint64 attempt_ = 0;
  BootSteps* steps_;
  std::optional<Subscription> stagesSubscription_;
  /// Shared with running coroutines, which check it after every await.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace velmorin
