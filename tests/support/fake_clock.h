#pragma once

#include "core/async/clock.h"

#include <QDateTime>

#include <memory>

namespace velmorin {

/// A clock whose time moves only when told to. Timers fire, in due order, inside advance().
class FakeClock final : public Clock {
 public:
  explicit FakeClock(QDateTime start = QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC));
  ~FakeClock() override;

  std::chrono::steady_clock::time_point now() const override;
  QDateTime currentDateTime() const override;
  TimerHandle singleShot(Millis delay, std::function<void()> fn) override;
  TimerHandle periodic(Millis interval, std::function<void()> fn) override;

  /// Moves time forward by `d`, firing every timer that falls due on the way (also timers
  /// started by callbacks, when they fall due before the end) and draining posted events after
  /// each one, so that resumed coroutines run on.
  void advance(Millis d);
  /// Number of timers still pending.
  int pendingTimers() const;

  struct State;  // shared with the timer handles

 private:
  std::shared_ptr<State> state_;
};

}  // namespace velmorin
