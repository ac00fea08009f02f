#pragma once

#include "core/async/completer.h"

#include <QCoro/QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

class QThreadPool;

namespace velmorin {

/// Background workers for blocking work (engine calls, file scans). Jobs run in submission order
/// as workers become free; the threads are created on the first job. A job gets and returns
/// plain values only: it must not touch UI-thread state.
///
///   QString error = co_await pool.run([config] { return engine::start(config); });
///
/// The task finishes on the UI thread with the job's result, or throws what the job threw.
class WorkerPool {
 public:
  explicit WorkerPool(int maxThreads = 0);  // 0: one per core
  /// Waits for the jobs that are running.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  template <typename Fn>
  QCoro::Task<std::invoke_result_t<Fn>> run(Fn fn) {
    using R = std::invoke_result_t<Fn>;
    Completer<R> done;
    start([fn = std::move(fn), done]() mutable {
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
      deliver([done, error, value = std::move(value)]() mutable {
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
  /// Runs `fn` on the UI thread (queued from a worker).
  static void deliver(std::function<void()> fn);

  int maxThreads_;
  std::unique_ptr<QThreadPool> pool_;
};

}  // namespace velmorin
