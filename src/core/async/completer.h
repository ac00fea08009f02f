#pragma once

#include "core/async/thread_check.h"
#include "core/model/failure.h"

#include <QCoro/QCoroTask>

#include <coroutine>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <variant>
#include <vector>

namespace velmorin {

/// Thrown to the waiters of a Completer whose every copy went away uncompleted: nothing can
/// complete it any more (the dialog, socket, timer or provider that would have is gone).
class AbandonedError : public std::runtime_error {
 public:
  AbandonedError() : std::runtime_error("The awaited work was abandoned") {}
};

/// Whether a wait whose source went away may be ended now: on the UI thread while the
/// application runs (not on a worker with a job's leftovers, nor during the application's end).
inline bool canResumeAbandoned() { return QCoreApplication::instance() && isUiThread(); }

/// Produces the result of a task by hand: whoever holds the completer calls complete() or
/// completeError() once; every coroutine awaiting future() resumes then (synchronously, inside
/// that call). Later completions are ignored (see isCompleted()). Copies share one result.
/// When the last copy goes away uncompleted, the waiters resume with AbandonedError, so a wait
/// nothing can end releases its coroutine frames. UI thread only.
///
///   Completer<int> c;
///   auto task = c.future();      // co_await it somewhere
///   c.complete(42);
///
/// A coroutine that makes a completer, hands copies out and awaits it gives up its own copy
/// while it waits, or that copy alone would keep the wait open for ever:
///
///   Completer<bool> done;
///   connect(socket, &QTcpSocket::connected, [done]() mutable { done.complete(true); });
///   const bool ok = co_await std::move(done).future();
template <typename T = void>
class Completer {
  using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
  struct State;

 public:
  Completer() : owner_(std::make_shared<Owner>()) {}

  bool isCompleted() const { return owner_->s->result.index() != 0; }

  /// Completes with a value; returns false (and does nothing) when already completed.
  template <typename... V>
  bool complete(V&&... value) {
    VELMORIN_ASSERT_UI_THREAD();
    State& s = *owner_->s;
    if (s.result.index() != 0) return false;
    s.result.template emplace<1>(std::forward<V>(value)...);
    resumeAll(owner_->s);
    return true;
  }
  /// Completes with an error that awaiting coroutines will see thrown.
  bool completeError(std::exception_ptr error) {
    VELMORIN_ASSERT_UI_THREAD();
    return fail(owner_->s, std::move(error));
  }
  template <typename E>
  bool completeError(E error) {
    return completeError(std::make_exception_ptr(std::move(error)));
  }

  /// A task that finishes with the completion (at once when already completed).
  QCoro::Task<T> future() const& { return awaitResult(owner_->s); }
  /// The same, giving up this copy: the task ends with AbandonedError once the other copies are
  /// gone uncompleted (at once when there are none). This completer is empty afterwards.
  QCoro::Task<T> future() && {
    std::shared_ptr<State> s = owner_->s;
    owner_.reset();
    return awaitResult(std::move(s));
  }

 private:
  struct State {
    std::variant<std::monostate, Value, std::exception_ptr> result;
    std::vector<std::coroutine_handle<>> waiters;
  };

  // Shared by the copies of one completer only; the waiters hold the state alone.
  struct Owner {
    std::shared_ptr<State> s = std::make_shared<State>();
    Owner() = default;
    Owner(const Owner&) = delete;
    Owner& operator=(const Owner&) = delete;
    ~Owner() {
      // Nobody is resumed on another thread (a job's leftovers) or once the application is gone.
      if (s->result.index() == 0 && canResumeAbandoned())
        fail(s, std::make_exception_ptr(AbandonedError()));
    }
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

  static bool fail(const std::shared_ptr<State>& s, std::exception_ptr error) {
    if (s->result.index() != 0) return false;
    s->result.template emplace<2>(std::move(error));
    resumeAll(s);
    return true;
  }

  static void resumeAll(std::shared_ptr<State> keep) {
    // `keep` holds the state: a resumed coroutine may drop the last copy of this completer.
    auto waiters = std::move(keep->waiters);
    for (auto h : waiters) h.resume();
  }

  std::shared_ptr<Owner> owner_;
};

}  // namespace velmorin
