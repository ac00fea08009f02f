#include "core/platform/quit_signals.h"

namespace velmorin {

QuitSignals::QuitSignals(std::function<void(int)> quit, QObject* parent)
    : QObject(parent), quit_(std::move(quit)) {
  source_ = makeQuitSignalSource(this, [this](int signal) { deliver(signal); });
}

QuitSignals::~QuitSignals() = default;

void QuitSignals::deliver(int signal) {
  if (quitting_) return;
  quitting_ = true;
  if (source_) source_->setQuitRunning();
  quit_(signal);
}

}  // namespace velmorin
