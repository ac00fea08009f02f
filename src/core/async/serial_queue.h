#pragma once

#include "core/async/completer.h"

#include <QCoro/QCoroTask>

#include <deque>
#include <functional>
#include <memory>
#include <type_traits>

namespace velmorin {

/// Runs asynchronous operations one at a time, in the order they were queued; also an
/// asynchronous mutex. UI thread only; nothing blocks.
///
///   SerialQueue queue;
///   co_await queue.run([&]() -> QCoro::Task<> { co_await prepareConversation(); });
///   {
///     auto lock = co_await queue.lock();   // held until `lock` goes
///     ...
///   }
class SerialQueue {
  struct State {
    bool busy = false;
    std::deque<Completer<>> waiting;
  };

 public:
  /// The turn of one holder; releasing it (destruction or release()) starts the next one.
  class [[nodiscard]] Lock {
   public:
    Lock() = default;
    Lock(Lock&& o) noexcept : s_(std::exchange(o.s_, nullptr)) {}
    Lock& operator=(Lock&& o) noexcept {
      if (this != &o) {
        release();
        s_ = std::exchange(o.s_, nullptr);
      }
      return *this;
    }
    ~Lock() { release(); }
    void release();

   private:
    friend class SerialQueue;
    explicit Lock(std::shared_ptr<State> s) : s_(std::move(s)) {}
    std::shared_ptr<State> s_;
  };

  SerialQueue() : s_(std::make_shared<State>()) {}

  /// Waits until every earlier holder has released its turn.
  QCoro::Task<Lock> lock() { return acquire(s_); }

  /// Runs `fn` (returning a QCoro::Task) once every earlier operation has finished, and gives
  /// its result. An operation that throws passes the error to its own waiter only.
  template <typename Fn>
  std::invoke_result_t<Fn> run(Fn fn) {
    // Held behind a std::function: the callable's own type in the coroutine frame would be a
    // field without linkage, which GCC warns about (-Wsubobject-linkage).
    auto held = std::make_shared<Fn>(std::move(fn));
    return runInTurn<std::invoke_result_t<Fn>>(s_, [held] { return (*held)(); });
  }

  bool isBusy() const { return s_->busy; }
  /// Holders waiting for their turn.
  int waiting() const { return static_cast<int>(s_->waiting.size()); }

 private:
  static QCoro::Task<Lock> acquire(std::shared_ptr<State> s);

  template <typename Task>
  static Task runInTurn(std::shared_ptr<State> s, std::function<Task()> fn) {
    Lock turn = co_await acquire(s);
    co_return co_await fn();
  }

  std::shared_ptr<State> s_;
};

}  // namespace velmorin
