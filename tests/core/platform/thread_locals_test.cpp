#include "core/platform/thread_locals.h"

#include <QDeadlineTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <string_view>

namespace velmorin {
namespace {

/// What the last destructor found: "intact", "damaged", or "nothing" when none ran.
std::atomic<const char*> seenByDestructor{"nothing"};

/// A thread_local whose destructor checks that its own bytes are still the ones it was made with.
struct Marked {
  static constexpr char kMark = 0x5a;
  std::array<char, 64> bytes;
  Marked() { bytes.fill(kMark); }
  ~Marked() {
    const bool intact = std::all_of(bytes.begin(), bytes.end(), [](char b) { return b == kMark; });
    seenByDestructor = intact ? "intact" : "damaged";
  }
};

// test_main.cpp calls orderThreadLocalDestructors() first, as the client's main() does. Without
// it the mingw runtime freed the storage before the destructor ran, on every thread.
TEST(FoundationThreadLocals, ADestructorRunsOnItsObjectWhenTheThreadEnds) {
  for (int round = 0; round < 3; ++round) {
    seenByDestructor = "nothing";
    const std::unique_ptr<QThread> thread(QThread::create([] {
      thread_local Marked marked;
      EXPECT_EQ(marked.bytes.front(), Marked::kMark);
    }));
    thread->start();
    ASSERT_TRUE(thread->wait(QDeadlineTimer(60000))) << "round " << round;
    // wait() returns once the thread's function has ended; its thread_local destructors run after
    // that, as the thread exits.
    const QDeadlineTimer bound(60000);
    while (seenByDestructor.load() == std::string_view("nothing") && !bound.hasExpired())
      QThread::msleep(1);
    EXPECT_STREQ(seenByDestructor.load(), "intact") << "round " << round;
  }
}

}  // namespace
}  // namespace velmorin
