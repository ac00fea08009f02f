#pragma once

#include "core/async/clock.h"

#include <chrono>
#include <functional>
#include <optional>

namespace velmorin {

/// Runs only the last of several calls made within 200 ms of each other, 200 ms after it.
class CallbackDebouncer {
 public:
  static constexpr Millis kDelay{200};

  explicit CallbackDebouncer(Clock& clock = Clock::system()) : clock_(clock) {}

  void call(std::function<void()> callback);

 private:
  Clock& clock_;
  TimerHandle pending_;
};

/// Drops a call made at most 2 s after the last accepted one; otherwise runs it at once. Counts
/// on the monotonic clock, so a wall clock set back never blocks the action.
class Throttler {
 public:
  static constexpr Millis kWindow{2000};

  explicit Throttler(Clock& clock = Clock::system()) : clock_(clock) {}

  void call(const std::function<void()>& callback);

 private:
  Clock& clock_;
  std::optional<std::chrono::steady_clock::time_point> last_;
};

/// Runs at most one action per window, late: the first call after a quiet period opens a window,
/// and when the window closes the newest action called in it runs (the earlier ones are
/// dropped). Counts on `clock`; cancel() drops the pending action.
class TrailingThrottle {
 public:
  TrailingThrottle(Millis window, Clock& clock = Clock::system()) : window_(window), clock_(clock) {}

  void call(std::function<void()> action);
  void cancel();

 private:
  Millis window_;
  Clock& clock_;
  std::function<void()> newest_;
  TimerHandle windowEnd_;
};

}  // namespace velmorin
