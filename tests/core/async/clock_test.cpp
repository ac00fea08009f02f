#include "core/async/clock.h"
#include "support/fake_clock.h"

#include <gtest/gtest.h>
#include <QCoro/QCoroTask>

using namespace velmorin;
using namespace std::chrono_literals;

TEST(FrameworkFakeClock, FiresTimersInDueOrderAndOnlyWhenDue) {
  FakeClock clock;
  std::vector<int> fired;
  auto a = clock.singleShot(300s, [&] { fired.push_back(300); });
  auto b = clock.singleShot(20s, [&] { fired.push_back(20); });
  auto c = clock.periodic(100s, [&] { fired.push_back(100); });
  clock.advance(19s);
  EXPECT_TRUE(fired.empty());
  clock.advance(281s);
  EXPECT_EQ(fired, (std::vector<int>{20, 100, 100, 300, 100}));
  c.cancel();
  clock.advance(1000s);
  EXPECT_EQ(fired.size(), 5u);
  EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST(FrameworkFakeClock, DroppedHandleCancelsAndSleepResumesCoroutine) {
  FakeClock clock;
  bool fired = false;
  {
    auto h = clock.singleShot(1s, [&] { fired = true; });
  }
  clock.advance(2s);
  EXPECT_FALSE(fired);

  bool done = false;
  // The closure must outlive the suspended coroutine: name it, never call a temporary.
  auto body = [&]() -> QCoro::Task<> {
    co_await clock.sleep(120s);
    done = true;
  };
  auto task = body();
  clock.advance(119s);
  EXPECT_FALSE(done);
  clock.advance(1s);
  EXPECT_TRUE(done);
}
