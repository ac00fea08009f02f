#include "boot_gate_test_support.h"

#include "bootstrap/presentation/boot_screen_model.h"
#include "core/localization/boot_translations.h"
#include "core/localization/translations.h"

#include <gtest/gtest.h>

namespace velmorin {
namespace {

using namespace std::chrono_literals;
using boot_test::GateFixture;
using Outcome = ScriptedAppwriteConnector::Outcome;
using Stage = AppwriteConnectStage;
using St = AppwriteStageStatus;

TEST(BootGatePhases, NormalStartReachesTheStepsWithoutAQuestion) {
  GateFixture f({{0ms, Stage::ip, St::running}, {500ms, Stage::ip, St::success}}, Outcome::connect);
  f.start();
  EXPECT_EQ(f.gate.phase(), BootPhase::connecting);
  f.clock.advance(500ms);

  EXPECT_EQ(f.gate.phase(), BootPhase::done);  // the step runner stand-in completes at once
  EXPECT_EQ(f.stepRuns, 1);
  for (int row : {0, 1, 2, 3}) EXPECT_EQ(f.row(row), StepStatus::done) << row;
  // Stages the backend did not need end skipped and stay unlisted.
  EXPECT_EQ(f.row(4), StepStatus::skipped);
  EXPECT_EQ(f.row(5), StepStatus::skipped);
  EXPECT_TRUE(f.gate.report().isEmpty());
  EXPECT_FALSE(f.offline());
  EXPECT_FALSE(f.net->calls.contains(QStringLiteral("https://h1")));
}

TEST(BootGatePhases, SwitchedOnProxyWaitsForKeepOrDisable) {
  for (const bool keep : {true, false}) {
    SCOPED_TRACE(keep ? "Keep" : "Disable proxy");
    GateFixture f;
    f.proxy->enabled = true;
    f.start();
    f.clock.advance(60s);
    EXPECT_EQ(f.gate.phase(), BootPhase::proxyCheck);
    EXPECT_EQ(f.row(0), StepStatus::failed);
    EXPECT_TRUE(f.net->calls.isEmpty());

    keep ? f.gate.onProxyKeep() : f.gate.onProxyDisable();
    f.settle();
    EXPECT_EQ(f.proxy->disableCalls, keep ? 0 : 1);
    EXPECT_EQ(f.row(0), keep ? StepStatus::skipped : StepStatus::done);
    EXPECT_EQ(f.issues(0, IssueType::warning),
              keep ? QStringList{QStringLiteral("Пользователь оставил системный прокси включённым")}
                   : QStringList{});
    EXPECT_EQ(f.row(1), StepStatus::done);
    EXPECT_EQ(f.gate.phase(), BootPhase::done);
  }
}

TEST(BootGatePhases, TheClientsOwnLeftoverProxyIsGivenBackBeforeTheCheckAndNeverAskedAbout) {
  GateFixture f;
  f.proxy->enabled = true;
  f.proxy->leftoverOfTheClient = true;
  f.start();
  f.settle();
  EXPECT_EQ(f.proxy->calls, (QStringList{QStringLiteral("restore"), QStringLiteral("check")}));
  EXPECT_EQ(f.row(0), StepStatus::done);
  EXPECT_EQ(f.gate.phase(), BootPhase::done);
}

TEST(BootGatePhases, TheProxyPhaseLastsWhileTheCheckRunsAndWhileItsQuestionWaits) {
  const auto& screen = bootT().bootstrap().screen();
  struct Case {
    const char* outcome;
    std::function<void(Completer<bool>&)> answer;
    BootPhase phase;
    QString shownPhase;
    StepStatus row0;
  };
  const std::vector<Case> cases{
      {"off", [](Completer<bool>& c) { c.complete(false); }, BootPhase::done, "done",
       StepStatus::done},
      {"switched on", [](Completer<bool>& c) { c.complete(true); }, BootPhase::proxyCheck,
       "proxyCheck", StepStatus::failed},
      {"check failed",
       [](Completer<bool>& c) { c.completeError(std::runtime_error("registry gone")); },
       BootPhase::done, "done", StepStatus::done},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.outcome);
    GateFixture f;
    f.proxy->answerLater.emplace();
    BootScreenModel model;
    model.setGate(&f.gate);
    f.start();  // returns while the desktop has not answered
    f.clock.advance(30s);
    // The check runs: the phase holds, nothing is asked and nothing else starts.
    EXPECT_EQ(f.gate.phase(), BootPhase::proxyCheck);
    EXPECT_FALSE(f.gate.proxyQuestionPending());
    EXPECT_EQ(model.phase(), QStringLiteral("checking"));
    EXPECT_EQ(model.statusLine(), screen.initializing());
    EXPECT_FALSE(model.alert());
    EXPECT_EQ(f.row(0), StepStatus::running);
    EXPECT_TRUE(f.net->calls.isEmpty());

    c.answer(*f.proxy->answerLater);
    f.settle();
    EXPECT_EQ(f.gate.phase(), c.phase);
    EXPECT_EQ(f.row(0), c.row0);
    const bool asked = c.phase == BootPhase::proxyCheck;
    EXPECT_EQ(f.gate.proxyQuestionPending(), asked);
    EXPECT_EQ(model.phase(), c.shownPhase);
    EXPECT_EQ(model.statusLine(), asked ? screen.proxyDetected() : screen.initializing());
    EXPECT_EQ(model.alert(), asked);
    if (!asked) continue;
    f.gate.onProxyKeep();  // the question ends with the phase
    EXPECT_FALSE(f.gate.proxyQuestionPending());
    EXPECT_FALSE(model.alert());
  }

  // The gate left the screen before the answer: the answer changes nothing.
  GateFixture g;
  g.proxy->answerLater.emplace();
  g.start();
  g.gate.end();
  g.proxy->answerLater->complete(false);
  g.settle();
  EXPECT_EQ(g.row(0), StepStatus::running);
  EXPECT_TRUE(g.net->calls.isEmpty());
  EXPECT_EQ(g.stepRuns, 0);
}

TEST(BootGatePhases, ProxyFailuresBecomeReportEntriesAndStartGoesOn) {
  GateFixture f;
  f.proxy->checkThrows = true;
  f.start();
  EXPECT_EQ(f.issues(0, IssueType::warning),
            QStringList{QStringLiteral("Не удалось проверить прокси: registry gone")});
  EXPECT_EQ(f.row(0), StepStatus::done);
  EXPECT_EQ(f.gate.phase(), BootPhase::done);

  GateFixture g;
  g.proxy->enabled = true;
  g.proxy->disableThrows = true;
  g.start();
  g.gate.onProxyDisable();
  g.settle();
  EXPECT_EQ(g.issues(0, IssueType::failed),
            QStringList{QStringLiteral("Не удалось отключить прокси: access denied")});
  EXPECT_EQ(g.row(0), StepStatus::failed);
  EXPECT_EQ(g.gate.phase(), BootPhase::done);
}

TEST(BootGatePhases, EveryProbeFailingShowsNoInternetAfterElevenSeconds) {
  GateFixture f;
  f.net->answers.clear();  // nothing answers at all
  f.start();
  f.clock.advance(10999ms);
  EXPECT_EQ(f.gate.phase(), BootPhase::connecting);
  f.clock.advance(1ms);
  EXPECT_EQ(f.gate.phase(), BootPhase::noInternet);
  EXPECT_EQ(f.row(1), StepStatus::failed);
  EXPECT_EQ(f.issues(1, IssueType::failed),
            QStringList{QStringLiteral("Публичные DNS-серверы недоступны")});
  EXPECT_EQ(f.connector->attempts(), 0);
}

TEST(BootGatePhases, BackendSilentForTwoMinutesShowsTheTimeout) {
  GateFixture f({{0ms, Stage::ip, St::running}}, Outcome::hang);
  f.start();
  f.clock.advance(119999ms);
  EXPECT_EQ(f.gate.phase(), BootPhase::connecting);
  f.clock.advance(1ms);
  ASSERT_EQ(f.gate.phase(), BootPhase::netError);
  EXPECT_EQ(f.gate.errorMessage(), bootT().bootstrap().errors().timeout());
  EXPECT_EQ(f.row(2), StepStatus::failed);
  EXPECT_EQ(f.issues(2, IssueType::failed), QStringList{f.gate.errorMessage()});
}

TEST(BootGatePhases, SkipWhileCheckingIgnoresTheLateProbeResult) {
  GateFixture f;
  f.net->answers[QStringLiteral("d1:53")] = boot_test::yes(2s);
  f.start();
  f.clock.advance(1s);
  f.gate.goOffline();
  f.settle();
  EXPECT_EQ(f.gate.phase(), BootPhase::done);
  EXPECT_TRUE(f.offline());
  for (int row = 1; row <= 5; ++row) EXPECT_EQ(f.row(row), StepStatus::skipped) << row;
  const auto reportSize = f.gate.report().issues().size();
  EXPECT_EQ(f.issues(1, IssueType::skipped),
            QStringList{QStringLiteral("Пропущено пользователем")});
  EXPECT_EQ(f.issues(2, IssueType::skipped),
            QStringList{QStringLiteral("Пропущено пользователем, запуск в офлайн-режиме")});

  f.clock.advance(20s);  // the probe passes now
  EXPECT_EQ(f.gate.phase(), BootPhase::done);
  EXPECT_EQ(f.row(1), StepStatus::skipped);
  EXPECT_EQ(f.gate.report().issues().size(), reportSize);
  EXPECT_EQ(f.stepRuns, 1);
  EXPECT_EQ(f.connector->attempts(), 0);
}

TEST(BootGatePhases, SkipDuringBackendWaitKeepsFinishedRowsAndDropsTheLateClient) {
  GateFixture f(
      {{0ms, Stage::ip, St::running}, {1s, Stage::ip, St::success}, {0ms, Stage::cdn, St::running}},
      Outcome::connect, 5s);
  f.start();
  f.clock.advance(2s);
  f.gate.goOffline();
  f.settle();
  EXPECT_EQ(f.row(1), StepStatus::done);
  EXPECT_EQ(f.row(2), StepStatus::skipped);
  EXPECT_EQ(f.row(3), StepStatus::done);
  EXPECT_EQ(f.row(4), StepStatus::skipped);
  EXPECT_TRUE(f.issues(1, IssueType::skipped).isEmpty());

  f.clock.advance(10s);  // the abandoned attempt connects
  EXPECT_EQ(f.row(2), StepStatus::skipped);
  EXPECT_EQ(f.stepRuns, 1);
  EXPECT_EQ(f.gate.phase(), BootPhase::done);
}

TEST(BootGatePhases, RetryAfterTimeoutRunsTheInternetCheckAgainAndIgnoresTheOldAttempt) {
  GateFixture f({{0ms, Stage::ip, St::running}}, Outcome::connect, 130s);
  f.net->answers[QStringLiteral("d1:53")] = boot_test::yes(1s);
  f.start();
  f.clock.advance(121s);
  ASSERT_EQ(f.gate.phase(), BootPhase::netError);
  f.container.notifier(appwriteOfflineModeProvider).set(true);  // left over from an earlier skip

  f.connector->setOutcome(Outcome::connect, 5s);
  f.gate.retryConnectivity();
  f.settle();
  EXPECT_FALSE(f.offline());
  EXPECT_EQ(f.gate.phase(), BootPhase::connecting);
  EXPECT_EQ(f.row(1), StepStatus::running);
  EXPECT_EQ(f.issues(2, IssueType::failed).size(), 1);  // the report is kept

  f.clock.advance(9s);  // the second attempt connects
  EXPECT_EQ(f.gate.phase(), BootPhase::done);
  EXPECT_EQ(f.row(2), StepStatus::done);
  EXPECT_EQ(f.connector->attempts(), 2);

  f.clock.advance(10s);  // the first attempt connects at 131 s: too late, nothing moves
  EXPECT_EQ(f.stepRuns, 1);
  EXPECT_EQ(f.gate.phase(), BootPhase::done);
  EXPECT_EQ(f.gate.report().issues().size(), 1u);
}

TEST(BootGatePhases, StageFailureWarnsOncePerTransition) {
  GateFixture f({{0ms, Stage::ip, St::running},
                 {1s, Stage::ip, St::failed},
                 {0ms, Stage::cdn, St::running},
                 {1s, Stage::cdn, St::failed},
                 {0ms, Stage::api, St::running}},
                Outcome::fail, 1s);
  const QString warning = QStringLiteral("Ошибка — переход к следующему этапу");
  f.start();
  f.clock.advance(1s);
  EXPECT_EQ(f.row(3), StepStatus::failed);
  EXPECT_EQ(f.row(4), StepStatus::running);
  EXPECT_EQ(f.issues(3, IssueType::warning), QStringList{warning});
  f.clock.advance(2s);  // cdn fails, then the wait fails
  ASSERT_EQ(f.gate.phase(), BootPhase::netError);
  EXPECT_EQ(f.issues(3, IssueType::warning), QStringList{warning});
  EXPECT_EQ(f.issues(4, IssueType::warning), QStringList{warning});
  EXPECT_EQ(f.gate.errorMessage(), bootT().bootstrap().errors().connectionFailed());

  f.gate.retryConnectivity();
  f.clock.advance(1s);  // the new attempt starts from pending: a new failure warns again
  EXPECT_EQ(f.issues(3, IssueType::warning), (QStringList{warning, warning}));
}

// Offline the probes fail at once: a Retry still shows the check running for a visible moment.
TEST(BootGatePhases, RetryShowsTheCheckBeforeTheQuestionComesBack) {
  GateFixture f;
  f.net->answers.clear();
  f.start();
  f.clock.advance(11s);
  ASSERT_EQ(f.gate.phase(), BootPhase::noInternet);
  for (const QString& key : f.net->calls) f.net->answers[key] = boot_test::no();

  f.gate.retryConnectivity();
  f.settle();
  EXPECT_EQ(f.gate.phase(), BootPhase::connecting);
  EXPECT_EQ(f.row(1), StepStatus::running);
  f.clock.advance(BootstrapGate::kRetryCheckShown - 1ms);
  EXPECT_EQ(f.gate.phase(), BootPhase::connecting);
  f.clock.advance(1ms);
  f.settle();
  EXPECT_EQ(f.gate.phase(), BootPhase::noInternet);
  EXPECT_EQ(f.row(1), StepStatus::failed);
}

TEST(BootGatePhases, FatalRetryStartsOverWithAnEmptyReport) {
  GateFixture f;
  f.net->answers.clear();
  f.start();
  f.clock.advance(11s);
  ASSERT_EQ(f.gate.phase(), BootPhase::noInternet);
  f.gate.skipAndLaunch();
  f.gate.failBooting(QStringLiteral("boom"));
  ASSERT_EQ(f.gate.phase(), BootPhase::fatalError);
  EXPECT_EQ(f.gate.errorMessage(), QStringLiteral("boom"));

  f.net->answers[QStringLiteral("d1:53")] = boot_test::yes();
  f.gate.retry();
  f.settle();
  EXPECT_TRUE(f.gate.report().isEmpty());
  EXPECT_FALSE(f.offline());
  EXPECT_EQ(f.row(1), StepStatus::done);
  EXPECT_EQ(f.gate.phase(), BootPhase::done);
  EXPECT_EQ(f.stepRuns, 2);
}

TEST(BootGatePhases, EndedGateChangesNothing) {
  GateFixture f;
  f.net->answers[QStringLiteral("d1:53")] = boot_test::yes(1s);
  f.start();
  f.gate.end();
  f.clock.advance(5s);
  EXPECT_EQ(f.gate.phase(), BootPhase::connecting);
  EXPECT_EQ(f.row(1), StepStatus::running);
  EXPECT_EQ(f.connector->attempts(), 0);
}

TEST(BootGateSteps, StepQuestionAndLaunchAsIs) {
  GateFixture f;
  f.net->answers.clear();
  f.start();
  f.gate.goOffline();
  f.gate.steps().set(6, StepStatus::done);
  f.gate.steps().set(7, StepStatus::failed);

  auto ask = [](BootstrapGate& gate) -> QCoro::Task<bool> {
    co_return co_await gate.onStepError(7, QStringLiteral("disk full"));
  };
  std::optional<bool> answer;
  auto waiter = [&answer](QCoro::Task<bool> t) -> QCoro::Task<> { answer = co_await t; };
  auto first = waiter(ask(f.gate));
  EXPECT_TRUE(f.gate.stepErrorPending());
  EXPECT_EQ(f.gate.failedStepIndex(), 7);
  EXPECT_EQ(f.gate.stepErrorText(), QStringLiteral("disk full"));
  f.gate.retryFailedStep();
  EXPECT_EQ(answer, true);
  EXPECT_FALSE(f.gate.stepErrorPending());

  answer.reset();
  auto second = waiter(ask(f.gate));
  f.gate.forceFinish();
  EXPECT_EQ(answer, false);
  EXPECT_EQ(f.gate.phase(), BootPhase::done);
  for (int row = 0; row < kBootRowCount; ++row)
    EXPECT_TRUE(f.row(row) == StepStatus::done || f.row(row) == StepStatus::skipped) << row;
  EXPECT_EQ(f.issues(7, IssueType::skipped),
            QStringList{QStringLiteral("Принудительный пропуск (запуск как есть)")});
  EXPECT_TRUE(f.issues(6, IssueType::skipped).isEmpty());
}

}  // namespace
}  // namespace velmorin
