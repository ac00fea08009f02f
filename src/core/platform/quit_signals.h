#pragma once

#include <QObject>

#include <csignal>
#include <functional>
#include <memory>

class QSocketNotifier;

namespace velmorin {

/// Turns SIGTERM, SIGINT and SIGHUP (a session's end, `kill`, Ctrl+C in a terminal) into a call
/// of `quit` on the event loop, so that they take the same road as Quit from the tray: the
/// engine stopped, the desktop proxy given back, the working files removed. A second such signal
/// while that road runs ends the process at once, as the signal would without this. One instance
/// per process; the signals get their default handling back when it goes.
class QuitSignals : public QObject {
 public:
  explicit QuitSignals(std::function<void(int signal)> quit, QObject* parent = nullptr);
  ~QuitSignals() override;
  QuitSignals(const QuitSignals&) = delete;
  QuitSignals& operator=(const QuitSignals&) = delete;

  /// The signals handled.
  static constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

 private:
  void readSignal();

  std::function<void(int)> quit_;
  int pipe_[2] = {-1, -1};
  std::unique_ptr<QSocketNotifier> notifier_;
  bool quitting_ = false;
};

}  // namespace velmorin
