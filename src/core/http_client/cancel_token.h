#pragma once

#include "core/async/clock.h"
#include "core/async/subscription.h"

#include <QTimer>

#include <coroutine>

#include <functional>
#include <memory>

namespace velmorin {

/// Cancels a request from outside. Copies share one state; a default token is simply never
/// cancelled.
class CancelToken {
 public:
  CancelToken();

  void cancel();
  bool isCancelled() const;

  /// Calls `fn` once when the token is cancelled (at once when it already is), as long as the
  /// returned subscription is kept.
  Subscription onCancel(std::function<void()> fn) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// Waits on the clock like Clock::sleep, but ends at once when the token is cancelled meanwhile.
inline auto waitUnlessCancelled(Clock& clock, Millis delay, const CancelToken& token) {
  struct Awaiter {
    struct State {
      TimerHandle timer;
      Subscription subscription;
      bool resumed = false;
    };
    Clock* clock;
    Millis delay;
    CancelToken token;
    std::shared_ptr<State> state = std::make_shared<State>();

    bool await_ready() const { return token.isCancelled(); }
    void await_suspend(std::coroutine_handle<> handle) {
      // Resumes once, and never after the awaiter (and with it the coroutine) is gone.
      auto resume = [handle, weak = std::weak_ptr<State>(state)] {
        const auto alive = weak.lock();
        if (!alive || alive->resumed) return;
        alive->resumed = true;
        handle.resume();
      };
      state->timer = clock->singleShot(delay, resume);
      // Posted, so that cancel() never runs the rest of the request inside its caller.
      state->subscription = token.onCancel([resume] { QTimer::singleShot(0, resume); });
    }
    void await_resume() const {}
  };
  return Awaiter{&clock, delay, token};
}

}  // namespace velmorin
