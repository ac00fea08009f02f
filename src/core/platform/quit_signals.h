#pragma once

#include "core/async/clock.h"

#include <QObject>

#include <functional>
#include <memory>
#include <span>

namespace velmorin {

/// Turns the system's requests to end the process (SIGTERM, SIGINT and SIGHUP on Linux: a
/// session's end, `kill`, Ctrl+C in a terminal; on Windows the console's Ctrl+C and Ctrl+Break,
/// and the session's end: sign-out, restart and shut-down, which a windowed program learns from
/// WM_QUERYENDSESSION/WM_ENDSESSION and a console from its close, log-off and shut-down events)
/// into a call of `quit` on the event loop, so that they take the same road as Quit from the
/// tray: the engine stopped, the desktop proxy given back, the working files removed. A second
/// such request while that road runs ends the process at once, as it would without this. One
/// instance per process; the default handling comes back when it goes.
///
/// Windows ends the process soon after a session's end (or a console's close) is answered,
/// whatever it runs: endSession runs the session-end step synchronously first, then the quit road
/// while it waits, at most kSessionEndGrace.
class QuitSignals : public QObject {
 public:
  /// How long a session's end waits for the quit road: Windows takes a program that has not
  /// answered within five seconds for hung.
  static constexpr Millis kSessionEndGrace{4000};

  explicit QuitSignals(std::function<void(int signal)> quit, QObject* parent = nullptr,
                       Clock& clock = Clock::system());
  ~QuitSignals() override;
  QuitSignals(const QuitSignals&) = delete;
  QuitSignals& operator=(const QuitSignals&) = delete;

  /// The signals (console events on Windows) handled.
  static std::span<const int> handled();

  /// What must be done before a session's end takes the process, however short the time: giving
  /// the desktop proxy back. Runs synchronously on the event loop.
  void setSessionEndStep(std::function<void()> step) { sessionEndStep_ = std::move(step); }

  /// The session ends (the platform's source calls it on the event loop, and returns its answer
  /// to the system when it returns): the session-end step once, then the quit road with
  /// `signal`, unless it runs already, and the event loop runs it until it ends the application
  /// or kSessionEndGrace passes.
  void endSession(int signal);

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
  Clock& clock_;
  std::function<void()> sessionEndStep_;
  std::unique_ptr<Source> source_;
  bool quitting_ = false;
  bool sessionEnded_ = false;

  friend std::unique_ptr<Source> makeQuitSignalSource(QuitSignals* owner,
                                                      std::function<void(int)> deliver);
};

/// One per platform (quit_signals_linux.cpp, quit_signals_windows.cpp).
std::unique_ptr<QuitSignals::Source> makeQuitSignalSource(QuitSignals* owner,
                                                          std::function<void(int)> deliver);

}  // namespace velmorin
