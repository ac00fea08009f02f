#pragma once

#include "core/state/async_value.h"
#include "features/log/model/log_entity.h"

#include <QList>

#include <optional>

namespace velmorin {

/// What the logs page shows.
struct LogsOverviewState {
  /// The filtered entries, newest first.
  AsyncValue<QList<LogEntity>> logs;
  /// The user paused the live updates.
  bool paused = false;
  /// The text filter last applied.
  QString filter;
  /// The minimum level last applied; none shows every level.
  std::optional<LogLevel> levelFilter;

  /// "LogsOverviewState(logs: ..., paused: ..., filter: ..., levelFilter: ...)".
  QString toString() const;

  friend bool operator==(const LogsOverviewState&, const LogsOverviewState&) = default;
};

}  // namespace velmorin
