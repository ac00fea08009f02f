#pragma once

#include "core/model/result.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <type_traits>
#include <utility>

namespace velmorin {

/// A deferred asynchronous operation that yields one Result<F, R> each time it is run.
///
/// Creating it performs nothing; every run() starts the operation anew, and runs are
/// independent of each other. It is a plain value: copies share nothing but the operation, and
/// a run keeps its own copy of the operation alive until it completes, so neither the task
/// nor the object that made it has to outlive the run.
template <typename F, typename R>
class ResultTask {
 public:
  using ResultType = Result<F, R>;
  using Operation = std::function<QCoro::Task<ResultType>()>;

  /// `operation` is called once per run; it must be copyable. It may throw, synchronously or
  /// from inside its task: the run's task then rethrows the error to whoever awaits it (see
  /// TaskExceptionHandler for the form that never throws).
  explicit ResultTask(Operation operation) : operation_(std::move(operation)) {}

  /// Starts one run of the operation.
  QCoro::Task<ResultType> run() const { return runWith(operation_); }

 private:
  // The operation is copied into the run's frame: a coroutine lambda's captures live in the
  // lambda object, which must stay alive until its task completes.
  static QCoro::Task<ResultType> runWith(Operation operation) { co_return co_await operation(); }

  Operation operation_;
};

}  // namespace velmorin
