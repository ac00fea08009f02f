#pragma once

#include "core/async/clock.h"

#include <QCoro/QCoroTask>
#include <QTest>

#include <chrono>

namespace velmorin::test {

/// How long waitUntil() waits at most: long enough for a loaded machine with two cores and the
/// sanitizers on. It only bounds a failure; a passing test never waits for it.
inline constexpr std::chrono::milliseconds kWaitLimit{60000};

/// Runs the event loop until it has nothing left to do right now: posted events (deferred
/// deletions included), timers already due and ready sockets, pass after pass until one finds
/// no work. Does not wait for anything still to come (a worker's job, a reply, a later timer):
/// use waitUntil() for those.
void drainEvents();

/// Turns the event loop until `done()` holds; false when it still does not after `limit`.
///
///   ASSERT_TRUE(test::waitUntil([&] { return vm->rowCount() == 2; }));
template <typename F>
[[nodiscard]] bool waitUntil(F done, std::chrono::milliseconds limit = kWaitLimit) {
  return QTest::qWaitFor(done, static_cast<int>(limit.count()));
}

/// An answer that never comes while `clock` runs (a peer that stays silent); once the clock is
/// gone it ends with AbandonedError, so that what awaits it does not outlive the test.
template <typename T>
QCoro::Task<T> unanswered(Clock& clock) {
  co_await clock.sleep(std::chrono::hours(24 * 365 * 100));
  throw AbandonedError();
}

}  // namespace velmorin::test
