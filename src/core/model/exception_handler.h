#pragma once

#include "core/model/failure.h"
#include "core/model/result_task.h"

#include <concepts>
#include <functional>
#include <optional>

namespace velmorin {

/// Turns what is thrown while an operation runs into a failure of the operation's result type.
/// `errorMapper(error, stackTrace)` builds that failure, usually the unexpected case of the
/// caller's failure union. Nothing is logged here; an error thrown by the mapper itself is not
/// caught.
template <typename Mapper, typename F>
concept ErrorMapper =
    std::invocable<const Mapper&, const AnyError&, const StackTrace&> && std::constructible_from<
        F, std::invoke_result_t<const Mapper&, const AnyError&, const StackTrace&>>;

/// Deferred tasks that never throw, made of a deferred task that may.
class TaskExceptionHandler {
 public:
  /// A deferred task whose every run runs `task` and yields its result, or the mapped failure
  /// when the run throws.
  template <typename F, typename R, typename Mapper>
  requires ErrorMapper<Mapper, F>
  static ResultTask<F, R> handleExceptions(ResultTask<F, R> task, Mapper errorMapper) {
    // The coroutine holds the mapper as a std::function: a lambda's type in its frame would be
    // a field without linkage, which GCC warns about (-Wsubobject-linkage).
    std::function<F(const AnyError&, const StackTrace&)> mapper =
        [errorMapper = std::move(errorMapper)](const AnyError& error, const StackTrace& trace) {
          return F(errorMapper(error, trace));
        };
    return ResultTask<F, R>(
        [task = std::move(task), mapper = std::move(mapper)] { return runGuarded(task, mapper); });
  }

 private:
  template <typename F, typename R>
  static QCoro::Task<Result<F, R>> runGuarded(
      ResultTask<F, R> task, std::function<F(const AnyError&, const StackTrace&)> errorMapper) {
    std::optional<AnyError> error;
    StackTrace stackTrace;
    try {
      co_return co_await task.run();
    } catch (...) {
      error = AnyError::current();
      // Where the error was caught: a thrown object carries no trace of where it was thrown.
      stackTrace = StackTrace::current();
    }
    // What the mapper itself throws goes to whoever awaits the run.
    co_return Result<F, R>(Left<F>{errorMapper(*error, stackTrace)});
  }
};

/// Deferred tasks that never throw, made of an operation. Repositories derive from it and call
/// exceptionHandler().
class ExceptionHandler {
 public:
  /// A deferred task whose every run awaits `operation()` and yields what it yields (a failure
  /// passes unchanged), or the mapped failure when the operation throws, synchronously or
  /// asynchronously. `operation` returns QCoro::Task<Result<F, R>>.
  template <typename Operation, typename Mapper,
            typename ResultType = typename std::invoke_result_t<Operation&>::value_type,
            typename F = typename ResultType::FailureType,
            typename R = typename ResultType::ValueType>
  requires ErrorMapper<Mapper, F>
  static ResultTask<F, R> exceptionHandler(Operation operation, Mapper errorMapper) {
    return TaskExceptionHandler::handleExceptions(ResultTask<F, R>(std::move(operation)),
                                                  std::move(errorMapper));
  }
};

}  // namespace velmorin
