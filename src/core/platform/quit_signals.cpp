#include "core/platform/quit_signals.h"

#include "core/logger/logger.h"

#include <QEventLoop>

namespace velmorin {

QuitSignals::QuitSignals(std::function<void(int)> quit, QObject* parent, Clock& clock)
    : QObject(parent), quit_(std::move(quit)), clock_(clock) {
  source_ = makeQuitSignalSource(this, [this](int signal) { deliver(signal); });
}

QuitSignals::~QuitSignals() = default;

void QuitSignals::deliver(int signal) {
  if (quitting_) return;
  quitting_ = true;
  if (source_) source_->setQuitRunning();
  quit_(signal);
}

void QuitSignals::endSession(int signal) {
  if (sessionEnded_) return;
  sessionEnded_ = true;
  if (sessionEndStep_) {
    try {
      sessionEndStep_();
    } catch (...) {
      Logger::app().warning(QStringLiteral("the session ends: its first step failed"),
                            AnyError::current());
    }
  }
  deliver(signal);
  // The quit road ends the application's event loop, and with it this one.
  QEventLoop loop;
  const TimerHandle grace = clock_.singleShot(kSessionEndGrace, [&loop] { loop.quit(); });
  loop.exec();
}

}  // namespace velmorin
