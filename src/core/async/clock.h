#pragma once

#include <QDateTime>

#include <chrono>
#include <coroutine>
#include <functional>
#include <memory>

namespace velmorin {

using Millis = std::chrono::milliseconds;

/// A pending timer. Destroying or cancelling the handle stops it; move-only.
class TimerHandle {
 public:
  class Impl {
   public:
    virtual ~Impl() = default;
    virtual void cancel() = 0;
    virtual bool isActive() const = 0;
  };

  TimerHandle() = default;
  explicit TimerHandle(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
  TimerHandle(TimerHandle&&) noexcept = default;
  TimerHandle& operator=(TimerHandle&& other) noexcept {
    cancel();
    impl_ = std::move(other.impl_);
    return *this;
  }
  ~TimerHandle() { cancel(); }

  void cancel() {
    if (impl_) impl_->cancel();
    impl_.reset();
  }
  bool isActive() const { return impl_ && impl_->isActive(); }

 private:
  std::unique_ptr<Impl> impl_;
};

/// Time and timers. Everything that waits takes a Clock, so that tests of long waits run on a
/// fake clock (tests/support/fake_clock.h) in milliseconds. Callbacks run on the thread that owns the clock (the UI loop).
class Clock {
 public:
  virtual ~Clock() = default;

  /// Monotonic time, for durations.
  virtual std::chrono::steady_clock::time_point now() const = 0;
  /// Wall-clock time, for what users see and what is stored.
  virtual QDateTime currentDateTime() const = 0;
  /// Calls `fn` once after `delay`.
  virtual TimerHandle singleShot(Millis delay, std::function<void()> fn) = 0;
  /// Calls `fn` every `interval` until the handle goes.
  virtual TimerHandle periodic(Millis interval, std::function<void()> fn) = 0;

  /// Awaitable pause: `co_await clock.sleep(500ms);`. Destroying the suspended coroutine
  /// cancels the timer.
  auto sleep(Millis delay) {
    struct Awaiter {
      Clock* clock;
      Millis delay;
      TimerHandle timer;
      bool await_ready() const noexcept { return delay.count() <= 0; }
      void await_suspend(std::coroutine_handle<> h) {
        timer = clock->singleShot(delay, [h] { h.resume(); });
      }
      void await_resume() const noexcept {}
    };
    return Awaiter{this, delay, {}};
  }

  /// The real clock, driven by the Qt event loop.
  static Clock& system();
};

}  // namespace velmorin
