#include "utils/pacing.h"
#include "support/fake_clock.h"

#include <gtest/gtest.h>

using namespace velmorin;
using namespace std::chrono_literals;

TEST(UtilCallbackDebouncer, RunsOnlyTheLastCall200msAfterIt) {
  FakeClock clock;
  CallbackDebouncer debouncer(clock);
  std::vector<int> ran;
  for (int i = 1; i <= 3; ++i) {
    debouncer.call([&ran, i] { ran.push_back(i); });
    if (i < 3) clock.advance(100ms);
  }
  clock.advance(199ms);
  EXPECT_TRUE(ran.empty());
  clock.advance(1ms);
  EXPECT_EQ(ran, std::vector<int>{3});
  clock.advance(1s);
  EXPECT_EQ(ran, std::vector<int>{3});
}

TEST(UtilTrailingThrottle, RunsTheNewestCallOfEachWindowAtItsEnd) {
  FakeClock clock;
  TrailingThrottle throttle(250ms, clock);
  std::vector<int> ran;
  const auto call = [&](int id) { throttle.call([&ran, id] { ran.push_back(id); }); };
  call(1);  // opens a window
  clock.advance(100ms);
  call(2);
  clock.advance(149ms);
  EXPECT_TRUE(ran.empty()) << "nothing passes at the start of a window";
  clock.advance(1ms);
  EXPECT_EQ(ran, std::vector<int>{2});
  clock.advance(1s);
  EXPECT_EQ(ran, std::vector<int>{2}) << "a quiet window runs nothing";
  call(3);  // the first call after a quiet period opens the next window
  clock.advance(250ms);
  EXPECT_EQ(ran, (std::vector<int>{2, 3}));
  call(4);
  throttle.cancel();
  clock.advance(1s);
  EXPECT_EQ(ran, (std::vector<int>{2, 3}));
}

TEST(UtilThrottler, DropsCallsUpToTwoSecondsAfterTheLastAcceptedOne) {
  FakeClock clock;
  Throttler throttler(clock);
  std::vector<int> ran;
  const std::pair<Millis, int> calls[] = {{0ms, 1},   {1500ms, 2}, {500ms, 3},
                                          {100ms, 4}, {2000ms, 5}, {1ms, 6}};
  for (const auto& [wait, id] : calls) {
    clock.advance(wait);
    throttler.call([&ran, id = id] { ran.push_back(id); });
  }
  // 0 s and 2.1 s run; 1.5 s and 2.0 s are dropped, and so is 4.1 s (the window is inclusive);
  // 4.101 s runs again.
  EXPECT_EQ(ran, (std::vector<int>{1, 4, 6}));
}

TEST(UtilThrottler, IgnoresTheWallClockBeingSetBack) {
  // Monotonic time moves on while the wall clock jumps a day back.
  struct JumpingClock final : Clock {
    std::chrono::steady_clock::time_point now() const override { return fake.now(); }
    QDateTime currentDateTime() const override { return fake.currentDateTime().addDays(-1); }
    TimerHandle singleShot(Millis d, std::function<void()> fn) override {
      return fake.singleShot(d, std::move(fn));
    }
    TimerHandle periodic(Millis d, std::function<void()> fn) override {
      return fake.periodic(d, std::move(fn));
    }
    FakeClock fake;
  } clock;
  Throttler throttler(clock);
  int ran = 0;
  throttler.call([&] { ++ran; });
  clock.fake.advance(2001ms);
  throttler.call([&] { ++ran; });
  EXPECT_EQ(ran, 2);
}
