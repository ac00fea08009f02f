#pragma once

#include "core/logger/layer_loggers.h"
#include "core/state/notifier.h"
#include "features/log/data/log_repository.h"
#include "features/log/model/logs_overview_state.h"
#include "utils/pacing.h"

#include <memory>
#include <optional>

namespace velmorin {

/// The logs page's state: the engine's log, filtered, newest first, with live updates that the
/// user can pause. Lists from the repository reach it at most once per 250 ms (the newest of
/// each window, at the window's end). Leaving the page pauses the updates without touching
/// `paused`; coming back resumes them unless the user paused.
class LogsOverviewNotifier : public Notifier<LogsOverviewState>,
                             public AppLogger,
                             public std::enable_shared_from_this<LogsOverviewNotifier> {
 public:
  static constexpr Millis kThrottle{250};

  LogsOverviewState build() override;

  /// The minimum level; none shows every level. Applied at once when entries are shown.
  void filterLevel(std::optional<LogLevel> level);
  /// The text an entry's message must contain (case-sensitive); applied 200 ms after the last
  /// call, when entries are shown; otherwise kept for the next list.
  void filterMessage(std::optional<QString> text);
  /// Clears the engine service's retained lines and then the view; a failure is logged and
  /// changes nothing.
  QCoro::Task<> clear();
  void pause();
  void resume();

 private:
  QCoro::Task<> addListeners();
  /// A throttled event of the repository, held back while the updates are paused.
  void receive(const LogsResult& event);
  void apply(const LogsResult& event);
  QList<LogEntity> computeEntries() const;
  void pauseUpdates();
  void resumeUpdates();

  std::shared_ptr<LogRepository> repository_;
  StreamSubscription subscription_;
  std::unique_ptr<TrailingThrottle> throttle_;
  bool updatesPaused_ = false;
  std::optional<LogsResult> held_;
  QList<LogEntity> raw_;  // newest first
  std::optional<LogLevel> levelFilter_;
  QString filter_;
  std::unique_ptr<CallbackDebouncer> debouncer_;
};

/// Released 20 s after its last watcher left.
inline const auto logsOverviewNotifierProvider =
    NotifierProvider<LogsOverviewNotifier>::autoDispose("logsOverviewNotifierProvider");

}  // namespace velmorin
