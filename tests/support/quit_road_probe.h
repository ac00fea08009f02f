#pragma once

#include "core/platform/quit_signals.h"
#include "support/fake_clock.h"

#include <QStringList>
#include <QTimer>

#include <stdexcept>

namespace velmorin::test {

/// QuitSignals whose session-end step and quit road write what ran into `order`: "proxy given
/// back", "quit <signal>", then the road's later turn on the event loop ("road"), at whose end the
/// grace runs out on the fake clock.
struct QuitRoadProbe {
  explicit QuitRoadProbe(bool stepFails = false) {
    signals.setSessionEndStep([this, stepFails] {
      order << QStringLiteral("proxy given back");
      if (stepFails) throw std::runtime_error("the registry refused");
    });
  }

  FakeClock clock;
  QStringList order;
  QuitSignals signals{[this](int signal) {
                        order << QStringLiteral("quit %1").arg(signal);
                        QTimer::singleShot(0, [this] {
                          order << QStringLiteral("road");
                          clock.advance(QuitSignals::kSessionEndGrace);
                        });
                      },
                      nullptr, clock};
};

}  // namespace velmorin::test
