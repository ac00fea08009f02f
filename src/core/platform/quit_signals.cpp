#include "core/platform/quit_signals.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace velmorin {

namespace {

// The write end of the pipe the handler writes to (-1 without a QuitSignals).
std::atomic<int> signalPipe{-1};
// Set once the quit road runs: a further signal takes its default action.
std::atomic<bool> quitRunning{false};

void onSignal(int sig) {
  const int saved = errno;
  if (quitRunning.load()) {
    // The road is under way and a signal came again: as without a handler.
    ::signal(sig, SIG_DFL);
    ::raise(sig);
  }
  const int fd = signalPipe.load();
  if (fd >= 0) {
    const unsigned char byte = static_cast<unsigned char>(sig);
    (void)!::write(fd, &byte, 1);
  }
  errno = saved;
}

}  // namespace

QuitSignals::QuitSignals(std::function<void(int)> quit, QObject* parent)
    : QObject(parent), quit_(std::move(quit)) {
  if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) return;
  quitRunning.store(false);
  signalPipe.store(pipe_[1]);
  notifier_ = std::make_unique<QSocketNotifier>(pipe_[0], QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { readSignal(); });
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  // On the alternate stack where a thread has one (the engine's Go threads leave room there only).
  action.sa_flags = SA_RESTART | SA_ONSTACK;
  for (const int sig : kSignals) ::sigaction(sig, &action, nullptr);
}

QuitSignals::~QuitSignals() {
  for (const int sig : kSignals) ::signal(sig, SIG_DFL);
  signalPipe.store(-1);
  notifier_.reset();
  for (const int fd : pipe_)
    if (fd >= 0) ::close(fd);
}

void QuitSignals::readSignal() {
  unsigned char byte = 0;
  int last = 0;
  while (::read(pipe_[0], &byte, 1) == 1) last = byte;
  if (last == 0 || quitting_) return;
  quitting_ = true;
  quitRunning.store(true);
  quit_(last);
}

}  // namespace velmorin
