#include "core/platform/quit_signals.h"

#include "support/fake_clock.h"

#include <QStringList>
#include <QTimer>

#include <gtest/gtest.h>

#include <stdexcept>

namespace velmorin {
namespace {

// A session's end: the session-end step (the proxy given back) before anything else, then the
// quit road, which runs on the event loop before endSession answers; once only.
TEST(FoundationQuitSignals, ASessionsEndRunsItsStepFirstAndTheQuitRoadBeforeItAnswers) {
  for (const bool stepFails : {false, true}) {
    SCOPED_TRACE(stepFails ? "the step fails" : "the step succeeds");
    FakeClock clock;
    QStringList order;
    QuitSignals signals(
        [&](int signal) {
          order << QStringLiteral("quit %1").arg(signal);
          // The road's later turns, and at their end the grace runs out.
          QTimer::singleShot(0, [&] {
            order << QStringLiteral("road");
            clock.advance(QuitSignals::kSessionEndGrace);
          });
        },
        nullptr, clock);
    signals.setSessionEndStep([&] {
      order << QStringLiteral("proxy given back");
      if (stepFails) throw std::runtime_error("the registry refused");
    });
    signals.endSession(5);
    EXPECT_EQ(order, QStringList({"proxy given back", "quit 5", "road"}));
    signals.endSession(6);
    EXPECT_EQ(order.size(), 3);
  }
}

}  // namespace
}  // namespace velmorin
