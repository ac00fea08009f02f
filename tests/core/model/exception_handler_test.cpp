#include "core/model/exception_handler.h"
#include "core/async/clock.h"
#include "support/fake_clock.h"
#include "support/task_probe.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace velmorin;
using namespace std::chrono_literals;
using test::TaskProbe;

// Named, not anonymous: what coroutine frames and classes with linkage hold must have
// linkage too, or GCC warns (-Wsubobject-linkage).
namespace exception_handler_test_parts {

struct TestFailure {
  QString text;
  bool hasStack = false;
  friend bool operator==(const TestFailure&, const TestFailure&) = default;
};

}  // namespace exception_handler_test_parts

namespace {

using namespace exception_handler_test_parts;

using TestResult = Result<TestFailure, int>;

// Builds the failure from what was thrown, as a failure union's unexpected case would.
TestFailure mapError(const AnyError& error, const StackTrace& stack) {
  return {QStringLiteral("mapped: ") + error.toString(), !stack.isEmpty()};
}

TestFailure mapped(const char* what) {
  return {QStringLiteral("mapped: ") + QString::fromUtf8(what), true};
}

// Runs `task` once on the fake clock and gives its result.
TestResult runOnce(const ResultTask<TestFailure, int>& task, FakeClock& clock) {
  TaskProbe<TestResult> probe(task.run());
  clock.advance(1s);
  EXPECT_TRUE(probe.done());
  EXPECT_FALSE(probe.threw());
  return probe.value();
}

}  // namespace

TEST(FrameworkResultsExceptionHandler, EveryRunCallsTheOperationAndMapsWhatItThrows) {
  FakeClock clock;
  int runs = 0;
  auto task = ExceptionHandler::exceptionHandler(
      [&]() -> QCoro::Task<TestResult> {
        const int run = ++runs;
        co_await clock.sleep(1s);
        if (run == 2) throw std::runtime_error("second run");
        if (run == 3) co_return Left{TestFailure{QStringLiteral("own failure")}};
        co_return Right{run * 10};
      },
      mapError);
  EXPECT_EQ(runs, 0) << "creating the task performs nothing";

  const auto copy = task;  // a copy runs the same operation
  EXPECT_EQ(runOnce(task, clock), TestResult(Right{10}));
  EXPECT_EQ(runOnce(copy, clock), TestResult(Left{mapped("second run")}));
  EXPECT_EQ(runOnce(task, clock), TestResult(Left{TestFailure{QStringLiteral("own failure")}}))
      << "a failure of the operation passes unchanged";
  EXPECT_EQ(runOnce(task, clock), TestResult(Right{40}));
  EXPECT_EQ(runs, 4);
}

TEST(FrameworkResultsExceptionHandler, MapsAnOperationThatThrowsBeforeItsTaskStarts) {
  FakeClock clock;
  auto task = ExceptionHandler::exceptionHandler(
      []() -> QCoro::Task<TestResult> { throw std::invalid_argument("no task at all"); }, mapError);
  EXPECT_EQ(runOnce(task, clock), TestResult(Left{mapped("no task at all")}));
}

TEST(FrameworkResultsResultTask, RunOutlivesTheTaskThatStartedIt) {
  FakeClock clock;
  std::optional<TaskProbe<TestResult>> probe;
  {
    const QString captured = QStringLiteral("kept by the run");
    const ResultTask<TestFailure, int> task([&clock, captured]() -> QCoro::Task<TestResult> {
      co_await clock.sleep(1s);
      co_return Left{TestFailure{captured}};
    });
    probe.emplace(task.run());
  }
  clock.advance(1s);
  ASSERT_TRUE(probe->done());
  EXPECT_EQ(probe->value(), TestResult(Left{TestFailure{QStringLiteral("kept by the run")}}));
}

TEST(FrameworkResultsTaskExceptionHandler, GuardsAnExistingTask) {
  FakeClock clock;
  int runs = 0;
  const ResultTask<TestFailure, int> raw([&]() -> QCoro::Task<TestResult> {
    co_await clock.sleep(1s);
    if (++runs % 2 == 0) throw std::runtime_error("even run");
    co_return Right{runs};
  });
  // The unguarded task lets the error through to whoever awaits it.
  {
    TaskProbe<TestResult> first(raw.run());
    clock.advance(1s);
    EXPECT_EQ(first.value(), TestResult(Right{1}));
    TaskProbe<TestResult> second(raw.run());
    clock.advance(1s);
    EXPECT_TRUE(second.threw());
  }

  const auto guarded = TaskExceptionHandler::handleExceptions(raw, mapError);
  EXPECT_EQ(runOnce(guarded, clock), TestResult(Right{3}));
  EXPECT_EQ(runOnce(guarded, clock), TestResult(Left{mapped("even run")}));

  // An error of the mapper itself is not caught.
  const auto badMapper = TaskExceptionHandler::handleExceptions(
      raw,
      [](const AnyError&, const StackTrace&) -> TestFailure { throw std::logic_error("mapper"); });
  TaskProbe<TestResult> odd(badMapper.run());
  TaskProbe<TestResult> even(badMapper.run());
  clock.advance(1s);
  EXPECT_EQ(odd.value(), TestResult(Right{5}));
  ASSERT_TRUE(even.threw());
  EXPECT_EQ(AnyError(even.error()).toString(), QStringLiteral("mapper"));
}
