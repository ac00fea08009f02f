#pragma once

#include "core/async/clock.h"
#include "core/async/trailing_throttle.h"  // IWYU pragma: export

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

}  // namespace velmorin
