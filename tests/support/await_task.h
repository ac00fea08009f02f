#pragma once

#include "support/task_probe.h"
#include "support/wait.h"

#include <chrono>
#include <stdexcept>

namespace velmorin::test {

/// Runs the event loop until `task` is done (at most `limit`) and gives its value; rethrows what it
/// threw. Unlike QCoro::waitFor it neither hangs on a throwing task nor needs a
/// default-constructible value.
template <typename T>
T await(QCoro::Task<T> task, std::chrono::milliseconds limit = kWaitLimit) {
  TaskProbe<T> probe(std::move(task));
  if (!waitUntil([&] { return probe.done(); }, limit))
    throw std::runtime_error("the task did not finish");
  if (probe.threw()) std::rethrow_exception(probe.error());
  return probe.value();
}

inline void await(QCoro::Task<> task, std::chrono::milliseconds limit = kWaitLimit) {
  auto finished = [](QCoro::Task<> t) -> QCoro::Task<bool> {
    co_await t;
    co_return true;
  };
  await(finished(std::move(task)), limit);
}

}  // namespace velmorin::test
