#pragma once

#include "core/model/task_probe.h"

#include <QTest>

#include <stdexcept>

namespace velmorin::test {

/// Runs the event loop until `task` is done (at most `ms`) and gives its value; rethrows what it
/// threw. Unlike QCoro::waitFor it neither hangs on a throwing task nor needs a
/// default-constructible value.
template <typename T>
T await(QCoro::Task<T> task, int ms = 20000) {
  TaskProbe<T> probe(std::move(task));
  if (!QTest::qWaitFor([&] { return probe.done(); }, ms))
    throw std::runtime_error("the task did not finish");
  if (probe.threw()) std::rethrow_exception(probe.error());
  return probe.value();
}

inline void await(QCoro::Task<> task, int ms = 20000) {
  auto finished = [](QCoro::Task<> t) -> QCoro::Task<bool> {
    co_await t;
    co_return true;
  };
  await(finished(std::move(task)), ms);
}

}  // namespace velmorin::test
