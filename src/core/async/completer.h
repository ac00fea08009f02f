#pragma once

#include "core/async/thread_check.h"
#include "core/model/failure.h"

#include <QCoro/QCoroTask>

#include <coroutine>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>
#include <vector>

namespace velmorin {

/// Produces the result of a task by hand: whoever holds the completer calls complete() or
/// completeError() once; every coroutine awaiting future() resumes then (synchronously, inside
/// that call). Later completions are ignored (see isCompleted()). Copies share one result.
/// UI thread only.
///
///   Completer<int> c;
///   auto task = c.future();      // co_await it somewhere
///   c.complete(42);
template <typename T = void>
class Completer {
  using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

 public:
  Completer() : s_(std::make_shared<State>()) {}

  bool isCompleted() const { return s_->result.index() != 0; }

  /// Completes with a value; returns false (and does nothing) when already completed.
  template <typename... V>
  bool complete(V&&... value) {
    VELMORIN_ASSERT_UI_THREAD();
    if (isCompleted()) return false;
    s_->result.template emplace<1>(std::forward<V>(value)...);
    resumeAll();
    return true;
  }
  /// Completes with an error that awaiting coroutines will see thrown.
  bool completeError(std::exception_ptr error) {
    VELMORIN_ASSERT_UI_THREAD();
    if (isCompleted()) return false;
    s_->result.template emplace<2>(std::move(error));
    resumeAll();
    return true;
  }
  template <typename E>
  bool completeError(E error) {
    return completeError(std::make_exception_ptr(std::move(error)));
  }

  /// A task that finishes with the completion (at once when already completed).
  QCoro::Task<T> future() const { return awaitResult(s_); }

 private:
  struct State {
    std::variant<std::monostate, Value, std::exception_ptr> result;
    std::vector<std::coroutine_handle<>> waiters;
  };

  struct Awaiter {
    std::shared_ptr<State> s;
    bool await_ready() const noexcept { return s->result.index() != 0; }
    void await_suspend(std::coroutine_handle<> h) { s->waiters.push_back(h); }
    void await_resume() const noexcept {}
  };

  static QCoro::Task<T> awaitResult(std::shared_ptr<State> s) {
    // Named on purpose: GCC 12 destroys a braced temporary in a co_await expression twice.
    Awaiter awaiter{s};
    co_await awaiter;
    if (s->result.index() == 2) std::rethrow_exception(std::get<2>(s->result));
    if constexpr (!std::is_void_v<T>) co_return std::get<1>(s->result);
  }

  void resumeAll() {
    auto waiters = std::move(s_->waiters);
    auto keep = s_;  // a resumed coroutine may drop the last copy of this completer
    for (auto h : waiters) h.resume();
  }

  std::shared_ptr<State> s_;
};

}  // namespace velmorin
