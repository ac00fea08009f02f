#pragma once

#include "core/async/completer.h"

#include <QCoro/QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

class QObject;
class QThreadPool;

namespace velmorin {

/// Background workers for blocking work (engine calls, file scans). Jobs run in submission order
/// as workers become free; the threads are created on the first job. A job gets and returns
/// plain values only: it must not touch UI-thread state.
///
///   QString error = co_await pool.run([config] { return engine::start(config); });
///
/// The task finishes on the UI thread with the job's result, or throws what the job threw.
/// A pool that goes away first throws AbandonedError to the waits on its jobs, so nothing is
/// left suspended on work whose owner is gone; a job that may run long takes a stop token
/// from its owner and checks it.
class WorkerPool {
 public:
  explicit WorkerPool(int maxThreads = 0);  // 0: one per core
  /// Waits for the jobs that are running, then fails the waits whose results are undelivered.
  /// UI thread.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  template <typename Fn>
  QCoro::Task<std::invoke_result_t<Fn>> run(Fn fn) {
    using R = std::invoke_result_t<Fn>;
    Completer<R> done;
    start([this, fn = std::move(fn), done]() mutable {
      std::exception_ptr error;
      std::optional<std::conditional_t<std::is_void_v<R>, bool, R>> value;
      try {
        if constexpr (std::is_void_v<R>) {
          fn();
          value.emplace(true);
        } else {
          value.emplace(fn());
        }
      } catch (...) {
        error = std::current_exception();
      }
      // The worker keeps no copy of `done`: the UI thread alone decides how the wait ends.
      deliver([done = std::move(done), error, value = std::move(value)]() mutable {
        if (error)
          done.completeError(error);
        else if constexpr (std::is_void_v<R>)
          done.complete();
        else
          done.complete(std::move(*value));
      });
    });
    return done.future();
  }

  /// Jobs waiting for a worker or running.
  int activeThreadCount() const;

 private:
  void start(std::function<void()> job);
  /// Runs `fn` on the UI thread (queued from a worker), unless the pool goes away first.
  void deliver(std::function<void()> fn);

  int maxThreads_;
  std::unique_ptr<QThreadPool> pool_;
  // The UI-thread object the results are queued to: going with the pool, it drops those not yet
  // delivered, and with them the last copies of their completers.
  std::unique_ptr<QObject> receiver_;
};

}  // namespace velmorin
