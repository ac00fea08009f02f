#pragma once

#include "core/async/completer.h"
#include "core/logger/logger.h"

#include <QCoroTask>

namespace velmorin {

/// Lets `task` run on without anybody awaiting it; an exception that escapes it is logged on the
/// "app" channel (Logger::logPlatformDispatcherError) instead of vanishing (AbandonedError, a wait
/// whose source went away, is no fault and goes unlogged). Use it at the top of
/// every coroutine that is started and not awaited:
///
///   fireAndForget(refreshExitIp());
template <typename T>
void fireAndForget(QCoro::Task<T> task) {
  // A capture-less coroutine: its only state is the task it took by value.
  [](QCoro::Task<T> running) -> QCoro::Task<> {
    try {
      co_await std::move(running);
    } catch (const AbandonedError&) {
      // What it waited for went away (a closed window, a stopped clock): nothing to report.
    } catch (...) {
      const AnyError error = AnyError::current();
      const Failure* failure = error.as<Failure>();
      const UnexpectedFailure* unexpected = failure ? failure->unexpected() : nullptr;
      Logger::logPlatformDispatcherError(error, unexpected ? unexpected->stackTrace : StackTrace());
    }
  }(std::move(task));
}

}  // namespace velmorin
