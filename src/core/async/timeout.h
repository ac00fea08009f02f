#pragma once

#include "core/async/clock.h"
#include "core/async/completer.h"

#include <QCoro/QCoroTask>

#include <stdexcept>
#include <string>

namespace velmorin {

/// The waiter of withTimeout() gave up.
class TimeoutError : public std::runtime_error {
 public:
  explicit TimeoutError(Millis after)
      : std::runtime_error("Timed out after " + std::to_string(after.count()) + " ms"),
        after_(after) {}
  Millis after() const { return after_; }

 private:
  Millis after_;
};

namespace async_detail {
template <typename T>
QCoro::Task<> forwardTo(QCoro::Task<T> task, Completer<T> out) {
  try {
    if constexpr (std::is_void_v<T>) {
      co_await task;
      out.complete();
    } else {
      T value = co_await task;
      out.complete(std::move(value));
    }
  } catch (...) {
    out.completeError(std::current_exception());
  }
}
}  // namespace async_detail

/// Awaits `task` for at most `limit` on `clock`; then throws TimeoutError to the waiter. The work
/// itself is not cancelled: it runs on and its late result is dropped. When neither can end any
/// more (the clock gone, the work abandoned), the waiter sees AbandonedError.
///
///   auto client = co_await withTimeout(connect(), 120s, *ref.read(clockProvider));
template <typename T>
QCoro::Task<T> withTimeout(QCoro::Task<T> task, Millis limit, Clock& clock = Clock::system()) {
  Completer<T> outcome;
  TimerHandle timer = clock.singleShot(
      limit, [outcome, limit]() mutable { outcome.completeError(TimeoutError(limit)); });
  auto work = async_detail::forwardTo(std::move(task), outcome);  // runs on by itself
  // Only the timer and the work hold the outcome while this waits.
  if constexpr (std::is_void_v<T>)
    co_await std::move(outcome).future();
  else
    co_return co_await std::move(outcome).future();
}

}  // namespace velmorin
