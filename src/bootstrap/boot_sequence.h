#pragma once

// The thirteen initialisation steps of start-up, run by the boot gate once it has a backend
// client (or the user went on without network). Each step owns one row of the diagnostics list
// (rows 6-18): marked running, given a short pause so that the mark can be seen, run, and marked
// done. A failing step asks the user on the boot screen (Retry, Skip, "Launch as is"); the
// window, the rule sets and the tray only log their failures. After the last step the start-up
// update check runs and the gate shows the application.

#include "core/async/clock.h"

#include <QCoroTask>

#include <chrono>

namespace velmorin {

class BootstrapGate;

/// The pause before each step, so that its running mark shows.
inline constexpr Millis kStepPause{60};
/// The pause after the last step.
inline constexpr Millis kFinalPause{80};
/// How long the rule sets may take to be extracted before start-up goes on without them.
inline constexpr Millis kRuleSetsLimit{5000};
/// How long the tray may take to appear before start-up goes on without it.
inline constexpr Millis kTrayLimit{1000};

/// The gate's step runner (BootGateServices::runSteps): starts the steps and returns at once. When
/// they are done the gate shows the application (completeBooting); an error that escapes them
/// shows the fatal screen (failBooting). All waits run on the container's clockProvider.
void runMainBootstrap(BootstrapGate& gate);

/// The steps and the update check themselves; completes when the last step ended. A step that
/// fails once the gate already shows the application ("Launch as is") is skipped without a
/// question, since nobody could answer it.
QCoro::Task<> performMainBootstrap(BootstrapGate& gate);

}  // namespace velmorin
