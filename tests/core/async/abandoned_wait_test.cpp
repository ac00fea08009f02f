// A wait that nothing can end any more must let its coroutine frames go: each case counts the
// frames alive (a local of the waiting coroutine) before and after the one who would have ended
// the wait goes away.
#include "core/appwrite/appwrite_client.h"
#include "core/async/completer.h"
#include "core/async/timeout.h"
#include "core/async/worker_pool.h"
#include "core/widget/dialog_host.h"
#include "support/fake_clock.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <utility>

using namespace velmorin;
using namespace std::chrono_literals;

namespace {

/// Counts the frames of waiter() alive.
struct LiveFrame {
  static inline int alive = 0;
  LiveFrame() { ++alive; }
  ~LiveFrame() { --alive; }
  LiveFrame(const LiveFrame&) = delete;
  LiveFrame& operator=(const LiveFrame&) = delete;
};

/// Awaits `task` in a frame of its own that nobody holds, and notes how it ended.
template <typename T>
void waiter(QCoro::Task<T> task, std::shared_ptr<QString> ended) {
  [](QCoro::Task<T> task, std::shared_ptr<QString> ended) -> QCoro::Task<> {
    LiveFrame frame;
    try {
      co_await std::move(task);
      *ended = QStringLiteral("done");
    } catch (const AbandonedError&) {
      *ended = QStringLiteral("abandoned");
    } catch (const TimeoutError&) {
      *ended = QStringLiteral("timeout");
    }
  }(std::move(task), std::move(ended));
}

class FrameworkAbandonedWait : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(LiveFrame::alive, 0); }
  std::shared_ptr<QString> ended = std::make_shared<QString>();
};

TEST_F(FrameworkAbandonedWait, TheLastCompleterCopyGoingFailsItsWaiters) {
  auto completer = std::make_optional<Completer<int>>();
  auto copy = std::make_optional(*completer);
  waiter(completer->future(), ended);
  waiter(completer->future(), ended);
  completer.reset();
  EXPECT_EQ(LiveFrame::alive, 2);  // a copy can still complete it
  copy.reset();
  EXPECT_EQ(LiveFrame::alive, 0);
  EXPECT_EQ(*ended, "abandoned");

  // A completed completer going away changes nothing for those that already have the result.
  Completer<int> done;
  done.complete(1);
  waiter(done.future(), ended);
  EXPECT_EQ(*ended, "done");
}

TEST_F(FrameworkAbandonedWait, AWaitGivingUpItsOwnCopyEndsWithTheOthers) {
  std::optional<std::function<void()>> handler;
  auto wait = [&]() -> QCoro::Task<> {
    Completer<> signalled;
    handler = [signalled]() mutable { signalled.complete(); };
    co_await std::move(signalled).future();
  };
  waiter(wait(), ended);
  EXPECT_EQ(LiveFrame::alive, 1);
  handler.reset();  // the signal's source went away
  EXPECT_EQ(LiveFrame::alive, 0);
  EXPECT_EQ(*ended, "abandoned");
}

TEST_F(FrameworkAbandonedWait, ATimedOutWaitReleasesTheWorkItLeftRunning) {
  FakeClock clock;
  auto response = std::make_optional<Completer<int>>();
  auto work = [](QCoro::Task<int> reply) -> QCoro::Task<int> {
    LiveFrame frame;
    co_return co_await std::move(reply);
  };
  waiter(withTimeout(work(response->future()), 1s, clock), ended);
  EXPECT_EQ(LiveFrame::alive, 2);
  clock.advance(1s);
  EXPECT_EQ(*ended, "timeout");
  EXPECT_EQ(LiveFrame::alive, 1);  // the work runs on
  response.reset();                // and nothing will answer it
  EXPECT_EQ(LiveFrame::alive, 0);
}

TEST_F(FrameworkAbandonedWait, AWaitWhoseClockAndWorkAreGoneEnds) {
  auto clock = std::make_optional<FakeClock>();
  auto response = std::make_optional<Completer<int>>();
  waiter(withTimeout(response->future(), 1s, *clock), ended);
  clock.reset();
  EXPECT_EQ(LiveFrame::alive, 1);  // the work can still answer
  response.reset();
  EXPECT_EQ(LiveFrame::alive, 0);
  EXPECT_EQ(*ended, "abandoned");
}

TEST_F(FrameworkAbandonedWait, AConnectAttemptThatNeverAnswersEndsWithItsClock) {
  auto clock = std::make_optional<FakeClock>();
  ScriptedAppwriteConnector connector(*clock, {}, ScriptedAppwriteConnector::Outcome::hang);
  waiter(connector.connect([](AppwriteConnectStage, AppwriteStageStatus) {}), ended);
  clock->advance(72h);
  EXPECT_EQ(LiveFrame::alive, 1);  // still waiting
  clock.reset();
  EXPECT_EQ(LiveFrame::alive, 0);
  EXPECT_EQ(*ended, "abandoned");
}

TEST_F(FrameworkAbandonedWait, APoolThatGoesAwayReleasesTheWaitsOnItsJobs) {
  auto pool = std::make_unique<WorkerPool>(1);
  waiter(pool->run([] { return 1; }), ended);
  EXPECT_EQ(LiveFrame::alive, 1);
  pool.reset();  // waits for the job; its result is never delivered
  EXPECT_EQ(LiveFrame::alive, 0);
  EXPECT_EQ(*ended, "abandoned");
}

TEST_F(FrameworkAbandonedWait, AWaitMayHoldTheLastReferenceToItsPool) {
  // The frame lets the pool go while the pool delivers its result to it.
  auto pool = std::make_shared<WorkerPool>(1);
  auto job = [](std::shared_ptr<WorkerPool> pool) -> QCoro::Task<int> {
    QCoro::Task<int> answer = pool->run([] { return 7; });
    co_return co_await std::move(answer);
  };
  waiter(job(std::exchange(pool, nullptr)), ended);
  ASSERT_TRUE(test::waitUntil([&] { return LiveFrame::alive == 0; }));
  EXPECT_EQ(*ended, "done");
}

TEST_F(FrameworkAbandonedWait, ADialogClosedWithItsWindowReleasesItsWaiter) {
  auto host = std::make_unique<DialogHost>();
  auto answer = std::make_shared<int>(0);
  [](DialogHost& host, std::shared_ptr<int> answer) -> QCoro::Task<> {
    LiveFrame frame;
    *answer = co_await host.open(DialogRequest::Kind::confirm, QStringLiteral("Leave?"), QString());
  }(*host, answer);
  EXPECT_EQ(LiveFrame::alive, 1);
  host.reset();  // no turn of the event loop need follow
  EXPECT_EQ(LiveFrame::alive, 0);
  EXPECT_EQ(*answer, DialogRequest::kDismissed);
}

}  // namespace
