#include "features/log/notifier/logs_overview_notifier.h"

#include "core/state/clock_provider.h"
#include "singbox/service/service_test_support.h"
#include "support/await_task.h"

#include "log_test_support.h"
#include "support/fake_clock.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace velmorin {
namespace {

using namespace std::chrono_literals;
using log_test::FakeLogRepository;

LogEntity entry(std::optional<LogLevel> level, const QString& message) {
  return LogEntity{level, std::nullopt, message};
}

class LogsOverview : public ::testing::Test {
 protected:
  void SetUp() override {
    container = std::make_unique<ProviderContainer>(
        std::vector<Override>{clockProvider.overrideWithValue(&clock),
                              logRepositoryProvider.overrideWithValue(
                                  std::static_pointer_cast<LogRepository>(repository))});
    watchPage();
  }
  void TearDown() override {
    page.cancel();
    container.reset();
  }

  /// The page is shown (a watcher comes).
  void watchPage() {
    page = container->listen(logsOverviewNotifierProvider, [](const LogsOverviewState&) {});
  }
  /// The page is left (the last watcher goes).
  void leavePage() {
    page.cancel();
    QCoreApplication::sendPostedEvents();
  }
  LogsOverviewState state() { return container->read(logsOverviewNotifierProvider); }
  LogsOverviewNotifier& notifier() { return container->notifier(logsOverviewNotifierProvider); }
  QList<LogEntity> shown() {
    const LogsOverviewState now = state();  // the list points into it
    const auto* logs = now.logs.valueOrNull();
    return logs ? *logs : QList<LogEntity>{QList<LogEntity>{entry(std::nullopt, "<no data>")}};
  }
  /// A list from the repository, then the end of its throttle window.
  void deliver(const QList<LogEntity>& list) {
    repository->events.add(LogsResult::success(list));
    clock.advance(LogsOverviewNotifier::kThrottle);
  }

  FakeClock clock;
  std::shared_ptr<FakeLogRepository> repository = std::make_shared<FakeLogRepository>();
  std::unique_ptr<ProviderContainer> container;
  ProviderSubscription page;
  testing::LogRecorder log;
};

TEST_F(LogsOverview, PassesTheNewestListOfEach250msWindowNewestFirst) {
  EXPECT_TRUE(state().logs.isLoading());
  EXPECT_EQ(repository->watches, 1);
  const QList<LogEntity> first{entry(LogLevel::info, "a")};
  const QList<LogEntity> second{entry(LogLevel::info, "a"), entry(LogLevel::warn, "b")};
  repository->events.add(LogsResult::success(first));
  clock.advance(100ms);
  repository->events.add(LogsResult::success(second));
  clock.advance(149ms);
  EXPECT_TRUE(state().logs.isLoading()) << "nothing passes at the start of a window";
  clock.advance(1ms);
  EXPECT_EQ(shown(), (QList<LogEntity>{entry(LogLevel::warn, "b"), entry(LogLevel::info, "a")}));

  // A failure replaces the entries; the next list brings them back.
  repository->events.add(
      LogsResult::failure(LogFailure::unexpected(AnyError::of(std::runtime_error("gone")))));
  clock.advance(250ms);
  ASSERT_TRUE(state().logs.hasError());
  EXPECT_FALSE(state().logs.hasValue());
  ASSERT_TRUE(state().logs.errorOrNull()->as<LogFailure>());
  EXPECT_EQ(state().logs.errorOrNull()->as<LogFailure>()->unexpected()->error->toString(), "gone");
  deliver(first);
  EXPECT_EQ(shown(), first);
  EXPECT_EQ(state().toString(),
            "LogsOverviewState(logs: AsyncData(value: [LogEntity(level: LogLevel.info, time: null, "
            "message: a)]), paused: false, filter: , levelFilter: null)");
}

TEST_F(LogsOverview, LevelAndTextFiltersKeepOrderAndApplyToData) {
  const QList<LogEntity> oldestFirst{
      entry(LogLevel::trace, "t"),     entry(LogLevel::debug, "d"),
      entry(std::nullopt, "no level"), entry(LogLevel::info, "i dns"),
      entry(LogLevel::warn, "w Dns"),  entry(LogLevel::error, "e"),
      entry(LogLevel::fatal, "f"),     entry(LogLevel::panic, "p")};
  deliver(oldestFirst);

  notifier().filterLevel(LogLevel::info);
  EXPECT_EQ(state().levelFilter, LogLevel::info);
  EXPECT_EQ(shown(),
            (QList<LogEntity>{entry(LogLevel::panic, "p"), entry(LogLevel::fatal, "f"),
                              entry(LogLevel::error, "e"), entry(LogLevel::warn, "w Dns"),
                              entry(LogLevel::info, "i dns"), entry(std::nullopt, "no level")}));

  // The text filter waits 200 ms after the last change and is case-sensitive.
  notifier().filterMessage(QString("dns"));
  clock.advance(100ms);
  notifier().filterMessage(QString("Dns"));
  clock.advance(199ms);
  EXPECT_EQ(state().filter, "");
  clock.advance(1ms);
  EXPECT_EQ(state().filter, "Dns");
  EXPECT_EQ(shown(), QList<LogEntity>{entry(LogLevel::warn, "w Dns")});

  notifier().filterLevel(std::nullopt);
  notifier().filterMessage(std::nullopt);
  clock.advance(200ms);
  EXPECT_EQ(shown().size(), oldestFirst.size());
  EXPECT_EQ(state().levelFilter, std::nullopt);
}

TEST_F(LogsOverview, FiltersSetWhileLoadingOrFailedApplyToTheNextList) {
  notifier().filterMessage(QString("keep"));
  notifier().filterLevel(LogLevel::warn);
  clock.advance(200ms);
  EXPECT_TRUE(state().logs.isLoading());
  EXPECT_EQ(state().filter, "");
  EXPECT_EQ(state().levelFilter, std::nullopt);

  deliver({entry(LogLevel::info, "keep quiet"), entry(LogLevel::error, "keep"),
           entry(LogLevel::error, "drop")});
  EXPECT_EQ(shown(), QList<LogEntity>{entry(LogLevel::error, "keep")});
  EXPECT_EQ(state().filter, "")
      << "the state's filter changes only when a filter is applied to data";
}

TEST_F(LogsOverview, ClearEmptiesTheViewOnlyWhenTheEngineServiceCleared) {
  const QList<LogEntity> list{entry(LogLevel::info, "a")};
  deliver(list);
  repository->clearFailure = LogFailure::unexpected(AnyError::of(QString("busy")));
  test::await(notifier().clear());
  EXPECT_EQ(shown(), list);
  EXPECT_TRUE(log.lines().contains("LogsOverviewNotifier|Warning|error clearing logs"));

  repository->clearFailure.reset();
  test::await(notifier().clear());
  EXPECT_EQ(shown(), QList<LogEntity>{});
  EXPECT_EQ(repository->clears, 2);
  deliver(list);
  EXPECT_EQ(shown(), list) << "the next list of the engine service comes in";
}

TEST_F(LogsOverview, PauseHoldsListsBackAndSurvivesLeavingTheTabWithin20s) {
  deliver({entry(LogLevel::info, "a")});
  notifier().pause();
  EXPECT_TRUE(state().paused);
  deliver({entry(LogLevel::info, "b")});
  EXPECT_EQ(shown(), QList<LogEntity>{entry(LogLevel::info, "a")});

  // Leaving for 10 s and coming back keeps the view paused.
  leavePage();
  clock.advance(10s);
  watchPage();
  deliver({entry(LogLevel::info, "c")});
  EXPECT_TRUE(state().paused);
  EXPECT_EQ(shown(), QList<LogEntity>{entry(LogLevel::info, "a")});

  notifier().resume();
  EXPECT_FALSE(state().paused);
  EXPECT_EQ(shown(), QList<LogEntity>{entry(LogLevel::info, "c")})
      << "the held list comes after resuming";
  EXPECT_EQ(repository->watches, 1);
}

TEST_F(LogsOverview, LeavingPausesTheUpdatesAndMoreThan20sDiscardsTheHolder) {
  deliver({entry(LogLevel::info, "a")});
  leavePage();
  deliver({entry(LogLevel::info, "b")});
  clock.advance(10s);
  EXPECT_TRUE(container->exists(logsOverviewNotifierProvider));
  watchPage();
  EXPECT_FALSE(state().paused);
  EXPECT_EQ(shown(), QList<LogEntity>{entry(LogLevel::info, "b")}) << "updates resume on return";
  deliver({entry(LogLevel::info, "c")});
  EXPECT_EQ(shown(), QList<LogEntity>{entry(LogLevel::info, "c")});

  leavePage();
  clock.advance(20s);
  QCoreApplication::sendPostedEvents();
  EXPECT_FALSE(container->exists(logsOverviewNotifierProvider));
  EXPECT_FALSE(repository->events.hasListener()) << "the subscription went with the holder";
  watchPage();
  EXPECT_TRUE(state().logs.isLoading()) << "a new holder starts from loading";
  EXPECT_EQ(repository->watches, 2);
}

TEST(LogsOverviewStartUp, WithoutARepositoryTheViewStaysLoading) {
  FakeClock clock;
  testing::LogRecorder log;
  ProviderContainer container(
      {clockProvider.overrideWithValue(&clock),
       logRepositoryProvider.overrideWith([](Ref) -> QCoro::Task<std::shared_ptr<LogRepository>> {
         throw LogFailure::unexpected(AnyError::of(QString("no folder")));
         co_return std::shared_ptr<LogRepository>();
       })});
  auto page = container.listen(logsOverviewNotifierProvider, [](const LogsOverviewState&) {});
  clock.advance(1s);
  EXPECT_TRUE(container.read(logsOverviewNotifierProvider).logs.isLoading());
  EXPECT_TRUE(log.lines().contains("LogsOverviewNotifier|Warning|no log repository"));
}

}  // namespace
}  // namespace velmorin
