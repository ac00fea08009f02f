#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <span>

namespace velmorin {

/// Turns the system's requests to end the process (SIGTERM, SIGINT and SIGHUP on Linux: a
/// session's end, `kill`, Ctrl+C in a terminal; the console's Ctrl+C, Ctrl+Break, close, log-off
/// and shut-down events on Windows) into a call of `quit` on the event loop, so that they take the
/// same road as Quit from the tray: the engine stopped, the desktop proxy given back, the working
/// files removed. A second such request while that road runs ends the process at once, as it
/// would without this. One instance per process; the default handling comes back when it goes.
class QuitSignals : public QObject {
 public:
  explicit QuitSignals(std::function<void(int signal)> quit, QObject* parent = nullptr);
  ~QuitSignals() override;
  QuitSignals(const QuitSignals&) = delete;
  QuitSignals& operator=(const QuitSignals&) = delete;

  /// The signals (console events on Windows) handled.
  static std::span<const int> handled();

  /// The system's side: catches the requests and hands each to `deliver` on the event loop.
  class Source {
   public:
    virtual ~Source() = default;
    /// Set once the quit road runs: a further request takes its default action.
    virtual void setQuitRunning() = 0;
  };

 private:
  void deliver(int signal);

  std::function<void(int)> quit_;
  std::unique_ptr<Source> source_;
  bool quitting_ = false;

  friend std::unique_ptr<Source> makeQuitSignalSource(QuitSignals* owner,
                                                      std::function<void(int)> deliver);
};

/// One per platform (quit_signals_linux.cpp, quit_signals_windows.cpp).
std::unique_ptr<QuitSignals::Source> makeQuitSignalSource(QuitSignals* owner,
                                                          std::function<void(int)> deliver);

}  // namespace velmorin
