#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>

#include "core/platform/quit_signals.h"

namespace velmorin {

namespace {

constexpr std::array<int, 3> kQuitSignals = {SIGTERM, SIGINT, SIGHUP};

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

// A self-pipe: the handler writes the signal's number, the event loop reads it.
class PipeSource final : public QuitSignals::Source {
 public:
  explicit PipeSource(std::function<void(int)> deliver) : deliver_(std::move(deliver)) {
    if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) return;
    quitRunning.store(false);
    signalPipe.store(pipe_[1]);
    notifier_ = std::make_unique<QSocketNotifier>(pipe_[0], QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(),
                     [this] { readSignal(); });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // On the alternate stack where a thread has one (the engine's Go threads leave room there
    // only).
    action.sa_flags = SA_RESTART | SA_ONSTACK;
    for (const int sig : kQuitSignals) ::sigaction(sig, &action, nullptr);
  }

  ~PipeSource() override {
    for (const int sig : kQuitSignals) ::signal(sig, SIG_DFL);
    signalPipe.store(-1);
    notifier_.reset();
    for (const int fd : pipe_)
      if (fd >= 0) ::close(fd);
  }

  PipeSource(const PipeSource&) = delete;
  PipeSource& operator=(const PipeSource&) = delete;

  void setQuitRunning() override { quitRunning.store(true); }

 private:
  void readSignal() {
    unsigned char byte = 0;
    int last = 0;
    while (::read(pipe_[0], &byte, 1) == 1) last = byte;
    if (last != 0) deliver_(last);
  }

  std::function<void(int)> deliver_;
  int pipe_[2] = {-1, -1};
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace

std::span<const int> QuitSignals::handled() { return kQuitSignals; }

std::unique_ptr<QuitSignals::Source> makeQuitSignalSource(QuitSignals*,
                                                          std::function<void(int)> deliver) {
  return std::make_unique<PipeSource>(std::move(deliver));
}

}  // namespace velmorin
