#include "boot_gate_test_support.h"

#include "../core/preferences/prefs_test_support.h"
#include "../features/connection/fake_singbox_service.h"
#include "../features/desktop/desktop_test_support.h"
#include "bootstrap/boot_sequence.h"
#include "core/directories/app_directories_provider.h"
#include "core/localization/boot_translations.h"
#include "core/localization/translations.h"
#include "core/logger/log_root.h"
#include "core/logger/logger_controller.h"
#include "core/preferences/preference_store.h"
#include "core/preferences/shared_preferences.h"
#include "features/app_update/notifier/app_update_notifier.h"
#include "features/connection/data/tun_leftovers.h"
#include "features/desktop/notifier/auto_start_notifier.h"
#include "features/desktop/notifier/system_tray_notifier.h"
#include "features/log/data/log_repository.h"
#include "features/rule_sets/data/bundled_rule_sets_service_provider.h"
#include "features/shortcut/notifier/deep_link_listener.h"
#include "singbox/service/singbox_service_provider.h"
#include "support/fake_clock.h"
#include "support/wait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velmorin {
namespace {

using namespace std::chrono_literals;
using prefs_test::RecordingPrinter;

/// How a scripted stand-in behaves each time it runs: fail the first `failures` runs, or never
/// finish.
struct Script {
  explicit Script(Clock& c) : clock(c) {}
  Clock& clock;
  int failures = 0;
  bool hang = false;
  int runs = 0;
  QCoro::Task<> run() {
    ++runs;
    if (hang) co_await test::unanswered<void>(clock);
    if (runs <= failures) throw std::runtime_error("scripted failure");
  }
};

class ScriptedAutoStart final : public AutoStartNotifier {
 public:
  explicit ScriptedAutoStart(std::shared_ptr<Script> script) : script_(std::move(script)) {}
  QCoro::Task<bool> build() override {
    co_await script_->run();
    co_return false;
  }

 private:
  std::shared_ptr<Script> script_;
};

class ScriptedTray final : public SystemTrayNotifier {
 public:
  explicit ScriptedTray(std::shared_ptr<Script> script) : script_(std::move(script)) {}
  QCoro::Task<Unit> build() override {
    co_await script_->run();
    co_return Unit{};
  }

 private:
  std::shared_ptr<Script> script_;
};

class CountingUpdates final : public AppUpdateNotifier {
 public:
  explicit CountingUpdates(std::shared_ptr<int> checks) : checks_(std::move(checks)) {}
  QCoro::Task<AppUpdateState> check() override {
    ++*checks_;
    co_return state();
  }

 private:
  std::shared_ptr<int> checks_;
};

/// A gate that reaches its steps on its own (no proxy, internet, backend connects), with the
/// steps' services on temporary folders and scripted stand-ins, on a FakeClock. Every log record
/// is kept. Set the scripts up, then call start().
class BootRun {
 public:
  BootRun() { LoggerController::preInit(records); }
  ~BootRun() {
    if (gate) gate->end();
    gate.reset();
    container.reset();
    log_root::set(nullptr, LogThreshold::All);
  }

  void start() {
    using namespace boot_test;
    auto net = std::make_shared<FakeProbeNetwork>(clock);
    net->answers[QStringLiteral("d1:53")] = yes();
    const QString prefsFolder = dir.filePath(QStringLiteral("prefs"));
    const DirectoryLocations locations{directories, dir.filePath(QStringLiteral("tmp"))};
    auto ruleSetsScript = ruleSets;
    auto autoStartScript = autoStart;
    auto trayScript = tray;
    auto checks = updateChecks;
    container = std::make_unique<ProviderContainer>(std::vector<Override>{
        environmentProvider.overrideWithValue(Environment::prod),
        clockProvider.overrideWithValue(&clock),
        probeNetworkProvider.overrideWithValue(net),
        connectivityTargetsProvider.overrideWithValue(fakeTargets()),
        windowsProxyUtilsProvider.overrideWithValue(std::make_shared<FakeProxyUtils>()),
        appwriteConnectorProvider.overrideWithValue(std::make_shared<ScriptedAppwriteConnector>(
            clock, std::vector<ScriptedAppwriteConnector::Step>{},
            backendConnects ? ScriptedAppwriteConnector::Outcome::connect
                            : ScriptedAppwriteConnector::Outcome::hang)),
        desktopWindowProvider.overrideWithValue(window),
        appDirectoriesProvider.overrideWith(
            [locations] { return std::make_shared<AppDirectories>(locations); }),
        sharedPreferencesProvider.overrideWith(
            [prefsFolder](Ref) { return loadSharedPreferences(prefsFolder); }),
        bundledRuleSetsServiceProvider.overrideWith(
            [ruleSetsScript](Ref) -> QCoro::Task<std::shared_ptr<BundledRuleSetsService>> {
              co_await ruleSetsScript->run();
              co_return std::shared_ptr<BundledRuleSetsService>();
            }),
        deepLinkListenerProvider.overrideWithValue(Unit{}),
        autoStartNotifierProvider.overrideWith(
            [autoStartScript] { return std::make_shared<ScriptedAutoStart>(autoStartScript); }),
        singboxServiceProvider.overrideWithValue(std::static_pointer_cast<SingboxService>(engine)),
        systemTrayNotifierProvider.overrideWith(
            [trayScript] { return std::make_shared<ScriptedTray>(trayScript); }),
        appUpdateNotifierProvider.overrideWith(
            [checks] { return std::make_shared<CountingUpdates>(checks); }),
    });
    if (storedAutoCheck) {
      auto store = prefs_test::run(PreferenceStore::load(prefsFolder));
      const bool stored = prefs_test::run(
          store->setBool(QStringLiteral("auto_check_for_updates"), *storedAutoCheck));
      EXPECT_TRUE(stored);
    }
    BootGateServices services;
    services.runSteps = [](BootstrapGate& g) { runMainBootstrap(g); };
    gate = std::make_unique<BootstrapGate>(*container, Environment::prod, AppThemeMode::dark,
                                           services);
    QObject::connect(&gate->steps(), &BootSteps::published, [this] { recordRows(); });
    recordRows();
    gate->start();
  }

  /// Turns the event loop and the fake clock until `done` holds. Fake time moves (10 ms at a
  /// time) only once the loop has nothing left to do and a fake timer is pending; with none
  /// pending the wait is for real work (preference writes on worker threads).
  bool runUntil(const std::function<bool()>& done) {
    QElapsedTimer real;
    real.start();
    while (!done() && real.elapsed() < test::kWaitLimit.count()) {
      test::drainEvents();
      if (done()) break;
      if (clock.pendingTimers() > 0)
        clock.advance(10ms);
      else
        (void)test::waitUntil([&] { return done() || clock.pendingTimers() > 0; });
    }
    return done();
  }
  /// Until the sequence ended: the update check and the hand-over follow the last row's end in
  /// the same turn.
  bool runToEnd() {
    return runUntil([this] { return row(kBootRowCount - 1) == StepStatus::done; });
  }
  /// Until a step asks the user.
  bool runToQuestion() {
    return runUntil([this] { return gate->stepErrorPending(); });
  }

  StepStatus row(int index) const { return gate->steps().status(index); }
  QStringList logged(LogSeverity level, const QString& prefix) const {
    QStringList out;
    for (const auto& r : records->records)
      if (r.level == level && r.message.startsWith(prefix)) out << r.message;
    return out;
  }
  int logIndex(const QString& prefix) const {
    for (size_t i = 0; i < records->records.size(); ++i)
      if (records->records[i].message.startsWith(prefix)) return int(i);
    return -1;
  }
  QStringList issues(int row, IssueType type) const {
    QStringList out;
    for (const auto& issue : gate->report().issues())
      if (issue.stepIndex == row && issue.type == type) out << issue.message;
    return out;
  }

  QTemporaryDir dir;
  FakeClock clock;
  std::shared_ptr<RecordingPrinter> records = std::make_shared<RecordingPrinter>();
  std::shared_ptr<desktop_test::FakeDesktopWindow> window =
      std::make_shared<desktop_test::FakeDesktopWindow>();
  std::shared_ptr<test::FakeSingboxService> engine = std::make_shared<test::FakeSingboxService>();
  std::shared_ptr<Script> ruleSets = std::make_shared<Script>(clock);
  std::shared_ptr<Script> autoStart = std::make_shared<Script>(clock);
  std::shared_ptr<Script> tray = std::make_shared<Script>(clock);
  std::shared_ptr<int> updateChecks = std::make_shared<int>(0);
  std::optional<bool> storedAutoCheck;
  /// Otherwise the backend never answers and the gate waits (until the user skips).
  bool backendConnects = true;
  QString directories = dir.filePath(QStringLiteral("data"));
  /// Every change of a step row, in order: (row, new status).
  std::vector<std::pair<int, StepStatus>> changes;
  std::unique_ptr<ProviderContainer> container;
  std::unique_ptr<BootstrapGate> gate;

 private:
  void recordRows() {
    for (int i = kFirstInitStepRow; i < kBootRowCount; ++i) {
      const StepStatus s = gate->steps().status(i);
      if (shown_[i] != s) changes.emplace_back(i, s);
      shown_[i] = s;
    }
  }
  std::map<int, StepStatus> shown_;
};

bool isDebugTiming(const LogRecord& r, const QString& name) {
  return r.level == LogSeverity::Debug &&
         r.message.startsWith(QLatin1Char('[') + name + QStringLiteral("] "));
}

TEST(BootStepsRun, NormalStartRunsEveryStepInOrderAndHandsOver) {
  BootRun r;
  r.start();
  ASSERT_TRUE(r.runToEnd());

  std::vector<std::pair<int, StepStatus>> expected;
  for (int row = kFirstInitStepRow; row < kBootRowCount; ++row) {
    expected.emplace_back(row, StepStatus::running);
    expected.emplace_back(row, StepStatus::done);
  }
  EXPECT_EQ(r.changes, expected);
  EXPECT_EQ(r.gate->phase(), BootPhase::done);
  EXPECT_TRUE(r.gate->report().isEmpty());
  EXPECT_EQ(r.logged(LogSeverity::Info, QStringLiteral("Bootstrap")),
            QStringList{QStringLiteral("Bootstrap: все шаги выполнены успешно ✓")});
  EXPECT_EQ(*r.updateChecks, 1);
  EXPECT_TRUE(r.window->calls.contains(QStringLiteral("show")));

  // Debug timing lines until the log level is raised at step 10, info lines after it.
  const auto& log = r.records->records;
  const auto has = [&](const QString& name) {
    return std::any_of(log.begin(), log.end(),
                       [&](const LogRecord& rec) { return isDebugTiming(rec, name); });
  };
  for (const char* name :
       {"window", "directories", "deep link", "app info", "preferences", "migration", "logs"})
    EXPECT_TRUE(has(QString::fromLatin1(name))) << name;
  for (const char* name : {"logger", "sing-box", "system tray"})
    EXPECT_FALSE(has(QString::fromLatin1(name))) << name;
  const int directories = r.logIndex(QStringLiteral("[directories] "));
  const int appInfo = r.logIndex(QStringLiteral("appInfo: AppInfoEntity("));
  const int elapsed = r.logIndex(QStringLiteral("bootstrap ["));
  EXPECT_TRUE(directories >= 0 && directories < appInfo && appInfo < elapsed);
  // 13 pauses of 60 ms before the last step logs its time.
  EXPECT_GE(r.logged(LogSeverity::Info, QStringLiteral("bootstrap ["))
                .value(0)
                .mid(11)
                .chopped(3)
                .toInt(),
            780);

  // The file log attached after step 2 is still readable after step 9 prepared the log files.
  QFile appLog(QDir(r.directories).filePath(QStringLiteral("app.log")));
  ASSERT_TRUE(appLog.open(QIODevice::ReadOnly));
  const QByteArray text = appLog.readAll();
  EXPECT_FALSE(text.contains('\0'));
  EXPECT_TRUE(text.contains("bootstrap ["));
}

TEST(BootStepsRun, TheEngineStepRemovesWhatAKilledRunInTunModeLeft) {
  for (const bool marked : {false, true}) {
    SCOPED_TRACE(marked);
    BootRun r;
    const QString marker = tunRunMarker(QDir(r.directories));
    if (marked) {
      ASSERT_TRUE(QDir().mkpath(r.directories));
      QFile file(marker);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    r.start();
    ASSERT_TRUE(r.runToEnd());
    EXPECT_EQ(r.engine->count("stop"), marked ? 1 : 0) << r.engine->calls.join(", ").toStdString();
    EXPECT_FALSE(QFile::exists(marker));
  }
}

TEST(BootStepsRun, RetryRunsTheStepAgainAfterThePauseAndSkipLetsLaterStepsCope) {
  BootRun r;
  // A plain file where the data folder should be: the directories cannot be made.
  QFile blocker(r.directories);
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  r.start();
  ASSERT_TRUE(r.runToQuestion());
  const int row = kFirstInitStepRow + 1;
  EXPECT_EQ(r.gate->failedStepIndex(), row);
  EXPECT_EQ(r.row(row), StepStatus::failed);
  const QString text = r.gate->stepErrorText();
  EXPECT_FALSE(text.isEmpty());

  for (int retry = 1; retry <= 2; ++retry) {
    r.gate->retryFailedStep();
    r.runUntil([&] { return r.row(row) == StepStatus::running; });
    r.clock.advance(59ms);
    EXPECT_EQ(r.row(row), StepStatus::running);
    ASSERT_TRUE(r.runToQuestion());
    EXPECT_EQ(r.issues(row, IssueType::warning).size(), retry);
  }
  EXPECT_EQ(r.issues(row, IssueType::warning).value(0),
            QStringLiteral("Повтор после ошибки: ") + text);

  r.gate->skipFailedStep();
  ASSERT_TRUE(r.runUntil([&] { return r.row(row) == StepStatus::skipped; }));
  EXPECT_EQ(r.issues(row, IssueType::skipped), QStringList{text});
  EXPECT_EQ(
      r.logged(LogSeverity::Warning, QStringLiteral("LoggerController.init skipped: ")).size(), 1);
  // Without directories the log repository fails too and asks; the sequence still ends.
  ASSERT_TRUE(r.runToQuestion());
  EXPECT_EQ(r.gate->failedStepIndex(), kFirstInitStepRow + 8);
  while (r.gate->stepErrorPending()) {
    r.gate->skipFailedStep();
    r.runUntil(
        [&] { return r.gate->stepErrorPending() || r.row(kBootRowCount - 1) == StepStatus::done; });
  }
  ASSERT_TRUE(r.runToEnd());
  EXPECT_EQ(r.gate->phase(), BootPhase::done);
}

TEST(BootStepsRun, LaunchAsIsShowsTheAppAndALaterFailingStepIsSkippedNotStuck) {
  BootRun r;
  r.autoStart->failures = 1;
  // A folder where "box.log" should be: the log repository cannot empty it.
  ASSERT_TRUE(QDir().mkpath(QDir(r.directories).filePath(QStringLiteral("box.log"))));
  r.start();
  ASSERT_TRUE(r.runToQuestion());
  const int autostartRow = kFirstInitStepRow + 7;
  const int logsRow = kFirstInitStepRow + 8;
  ASSERT_EQ(r.gate->failedStepIndex(), autostartRow);
  const QString autostartText = r.gate->stepErrorText();

  r.gate->forceFinish();
  EXPECT_EQ(r.gate->phase(), BootPhase::done);
  for (int row = autostartRow; row < kBootRowCount; ++row) {
    EXPECT_EQ(r.row(row), StepStatus::skipped) << row;
    EXPECT_EQ(r.issues(row, IssueType::skipped).value(0),
              QStringLiteral("Принудительный пропуск (запуск как есть)"));
  }

  ASSERT_TRUE(r.runToEnd());
  EXPECT_FALSE(r.gate->stepErrorPending());
  EXPECT_EQ(r.issues(autostartRow, IssueType::skipped).value(1), autostartText);
  EXPECT_EQ(r.row(logsRow), StepStatus::skipped);
  EXPECT_EQ(r.issues(logsRow, IssueType::skipped).size(), 2);
  EXPECT_EQ(r.logged(LogSeverity::Warning, QStringLiteral("Step \"")).size(), 1);
  for (int row = logsRow + 1; row < kBootRowCount; ++row)
    EXPECT_EQ(r.row(row), StepStatus::done) << row;
  EXPECT_EQ(*r.updateChecks, 1);
  EXPECT_EQ(r.logged(LogSeverity::Info, QStringLiteral("Bootstrap report (")).size(), 2);
}

TEST(BootStepsRun, HangingRuleSetsAndTrayEndDoneAfterTheirLimits) {
  BootRun r;
  r.ruleSets->hang = true;
  r.tray->hang = true;
  r.start();
  const int ruleSetsRow = kFirstInitStepRow + 2;
  const int trayRow = kFirstInitStepRow + 11;
  ASSERT_TRUE(r.runUntil([&] { return r.row(ruleSetsRow) == StepStatus::running; }));
  r.clock.advance(kStepPause + kRuleSetsLimit - 1ms);
  EXPECT_EQ(r.row(ruleSetsRow), StepStatus::running);
  ASSERT_TRUE(r.runUntil([&] { return r.row(trayRow) == StepStatus::running; }));
  r.clock.advance(kStepPause + kTrayLimit - 1ms);
  EXPECT_EQ(r.row(trayRow), StepStatus::running);
  ASSERT_TRUE(r.runToEnd());

  EXPECT_EQ(r.row(ruleSetsRow), StepStatus::done);
  EXPECT_EQ(r.row(trayRow), StepStatus::done);
  EXPECT_EQ(r.logged(LogSeverity::Error, QStringLiteral("[bundled rule-sets] failed")).size(), 1);
  EXPECT_EQ(r.logged(LogSeverity::Error, QStringLiteral("[system tray] failed")).size(), 1);
  EXPECT_TRUE(r.gate->report().isEmpty());
}

TEST(BootStepsRun, UpdateCheckRunsOnlyOnlineWithAutomaticChecksOn) {
  const struct {
    std::optional<bool> stored;
    bool offline;
    int checks;
  } cases[] = {{std::nullopt, false, 1}, {true, false, 1}, {false, false, 0}, {true, true, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "stored " << (c.stored ? int(*c.stored) : -1) << " offline " << c.offline);
    BootRun r;
    r.storedAutoCheck = c.stored;
    r.backendConnects = !c.offline;
    r.start();
    if (c.offline) {
      ASSERT_EQ(r.gate->phase(), BootPhase::connecting);
      r.gate->goOffline();
    }
    ASSERT_TRUE(r.runToEnd());
    EXPECT_EQ(*r.updateChecks, c.checks);
  }
}
}  // namespace
}  // namespace velmorin
