#include "core/async/serial_queue.h"
#include "core/async/timeout.h"
#include "core/async/worker_pool.h"
#include "support/fake_clock.h"
#include "support/wait.h"

#include <gtest/gtest.h>
#include <QTest>
#include <QThread>

using namespace velmorin;
using namespace std::chrono_literals;

namespace {

TEST(FrameworkAsyncTimeout, FailsTheWaiterButLeavesTheWorkRunning) {
  FakeClock clock;
  Completer<int> response;
  bool workFinished = false;
  auto work = [&]() -> QCoro::Task<int> {
    const int v = co_await response.future();
    workFinished = true;
    co_return v;
  };
  QString outcome;
  auto wait = [&]() -> QCoro::Task<> {
    try {
      outcome = QString::number(co_await withTimeout(work(), 120s, clock));
    } catch (const TimeoutError& e) {
      outcome = QString::fromUtf8(e.what());
    }
  };
  auto waiter = wait();
  clock.advance(119s);
  EXPECT_TRUE(outcome.isEmpty());
  clock.advance(1s);
  EXPECT_EQ(outcome, "Timed out after 120000 ms");
  response.complete(5);
  EXPECT_TRUE(workFinished);  // not cancelled; its late result is dropped
  EXPECT_EQ(outcome, "Timed out after 120000 ms");

  Completer<> slow;
  bool voidTimedOut = false;
  auto waitVoid = [&]() -> QCoro::Task<> {
    try {
      co_await withTimeout(slow.future(), 2s, clock);
    } catch (const TimeoutError& e) {
      voidTimedOut = e.after() == 2s;
    }
  };
  auto voidWaiter = waitVoid();
  clock.advance(2s);
  EXPECT_TRUE(voidTimedOut);
  slow.complete();  // lets the work end

  Completer<int> fast;
  auto quick = [&]() -> QCoro::Task<> {
    outcome = QString::number(co_await withTimeout(fast.future(), 1s, clock));
  };
  auto quickWaiter = quick();
  fast.complete(9);
  EXPECT_EQ(outcome, "9");
  EXPECT_EQ(clock.pendingTimers(), 0);  // the time-out went with the waiter
}

TEST(FrameworkAsyncSerialQueue, RunsOperationsOneAtATimeInOrder) {
  SerialQueue queue;
  QStringList log;
  std::vector<Completer<>> gates(3);
  auto op = [&](int i) {
    return queue.run([&, i]() -> QCoro::Task<int> {
      log << QStringLiteral("start %1").arg(i);
      co_await gates[i].future();
      log << QStringLiteral("end %1").arg(i);
      if (i == 1) throw std::runtime_error("second fails");
      co_return i;
    });
  };
  auto a = op(0);
  auto b = op(1);
  auto c = op(2);
  EXPECT_EQ(queue.waiting(), 2);
  gates[2].complete();  // finishing out of order changes nothing
  gates[1].complete();
  EXPECT_EQ(log, QStringList{"start 0"});
  gates[0].complete();
  EXPECT_EQ(log, (QStringList{"start 0", "end 0", "start 1", "end 1", "start 2", "end 2"}));
  EXPECT_EQ(QCoro::waitFor(c), 2);  // the failure of the second stayed with its waiter
  EXPECT_FALSE(queue.isBusy());

  {
    auto held = QCoro::waitFor(queue.lock());  // as a mutex
    bool ran = false;
    auto after = queue.run([&]() -> QCoro::Task<> {
      ran = true;
      co_return;
    });
    EXPECT_FALSE(ran);
    held.release();
    EXPECT_TRUE(ran);
  }
}

TEST(FrameworkAsyncWorkerPool, ReturnsResultsAndErrorsOnTheUiThread) {
  WorkerPool pool(2);
  QThread* ui = QThread::currentThread();
  QThread* worker = nullptr;
  QThread* resumedOn = nullptr;
  int result = 0;
  QString error;
  bool done = false;
  auto body = [&]() -> QCoro::Task<> {
    result = co_await pool.run([&worker] {
      worker = QThread::currentThread();
      return 6 * 7;
    });
    resumedOn = QThread::currentThread();
    co_await pool.run([] {});  // a job without a result
    try {
      co_await pool.run([]() -> int { throw std::runtime_error("engine said no"); });
    } catch (const std::runtime_error& e) {
      error = e.what();
    }
    done = true;
  };
  auto task = body();
  ASSERT_TRUE(test::waitUntil([&] { return done; }));
  EXPECT_EQ(result, 42);
  EXPECT_NE(worker, ui);
  EXPECT_EQ(resumedOn, ui);
  EXPECT_EQ(error, "engine said no");
}

}  // namespace
