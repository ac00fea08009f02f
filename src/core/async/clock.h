#pragma once

#include "core/async/completer.h"

#include <QDateTime>

#include <chrono>
#include <coroutine>
#include <functional>
#include <memory>
#include <utility>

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
/// fake clock (tests/support/fake_clock.h) in milliseconds. Callbacks run on the thread that owns
/// the clock (the UI loop).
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
  /// cancels the timer. A clock that goes before the time is up (a test's fake clock) ends the
  /// pause with AbandonedError, so that the sleeper's frame is released.
  auto sleep(Millis delay) {
    struct Sleeper {
      std::coroutine_handle<> handle;
      bool abandoned = false;
    };
    // Held by the timer's callback: it resumes the sleeper when the timer fires, and when the
    // clock drops the timer unfired.
    struct Wake {
      std::shared_ptr<Sleeper> sleeper;
      explicit Wake(std::shared_ptr<Sleeper> s) : sleeper(std::move(s)) {}
      Wake(const Wake&) = delete;
      Wake& operator=(const Wake&) = delete;
      ~Wake() {
        const auto h = std::exchange(sleeper->handle, {});
        if (!h || !canResumeAbandoned()) return;
        sleeper->abandoned = true;
        h.resume();
      }
    };
    struct Awaiter {
      Clock* clock;
      Millis delay;
      TimerHandle timer;
      std::shared_ptr<Sleeper> sleeper;
      Awaiter(Clock* c, Millis d) : clock(c), delay(d) {}
      Awaiter(Awaiter&&) noexcept = default;  // GCC moves the awaiter into the frame
      Awaiter& operator=(Awaiter&&) = delete;
      bool await_ready() const noexcept { return delay.count() <= 0; }
      void await_suspend(std::coroutine_handle<> h) {
        sleeper = std::make_shared<Sleeper>(Sleeper{h});
        auto wake = std::make_shared<Wake>(sleeper);
        timer = clock->singleShot(delay, [wake] {
          if (const auto resume = std::exchange(wake->sleeper->handle, {})) resume.resume();
        });
      }
      void await_resume() const {
        if (sleeper && sleeper->abandoned) throw AbandonedError();
      }
      ~Awaiter() {
        if (sleeper) sleeper->handle = {};  // the sleeper itself goes: nobody to resume
      }
    };
    return Awaiter(this, delay);
  }

  /// The real clock, driven by the Qt event loop.
  static Clock& system();
};

}  // namespace velmorin
