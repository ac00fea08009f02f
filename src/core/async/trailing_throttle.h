#pragma once

#include "core/async/clock.h"

#include <functional>

namespace velmorin {

/// Runs at most one action per window, late: the first call after a quiet period opens a window,
/// and when the window closes the newest action called in it runs (the earlier ones are
/// dropped). Counts on `clock`; cancel() and destruction drop the pending action.
class TrailingThrottle {
 public:
  TrailingThrottle(Millis window, Clock& clock = Clock::system())
      : window_(window), clock_(clock) {}

  void call(std::function<void()> action);
  void cancel();

 private:
  Millis window_;
  Clock& clock_;
  std::function<void()> newest_;
  TimerHandle windowEnd_;
};

}  // namespace velmorin
