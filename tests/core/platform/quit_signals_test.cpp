#include "core/platform/quit_signals.h"

#include "support/quit_road_probe.h"

#include <gtest/gtest.h>

namespace velmorin {
namespace {

// A session's end: the session-end step (the proxy given back) before anything else, also when
// it fails, then the quit road, which runs on the event loop before endSession answers; once only.
TEST(FoundationQuitSignals, ASessionsEndRunsItsStepFirstAndTheQuitRoadBeforeItAnswers) {
  for (const bool stepFails : {false, true}) {
    SCOPED_TRACE(stepFails ? "the step fails" : "the step succeeds");
    test::QuitRoadProbe probe(stepFails);
    probe.signals.endSession(5);
    EXPECT_EQ(probe.order, QStringList({"proxy given back", "quit 5", "road"}));
    probe.signals.endSession(6);
    EXPECT_EQ(probe.order.size(), 3);
  }
}

}  // namespace
}  // namespace velmorin
