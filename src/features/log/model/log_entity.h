#pragma once

#include "singbox/model/log_level.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace velmorin {

/// One parsed line of the engine's log.
struct LogEntity {
  /// The level word the line's text began with; none when it began with none.
  std::optional<LogLevel> level;
  /// The line's time stamp, local time; none when the line had none in its place.
  std::optional<QDateTime> time;
  /// The rest of the line, trimmed.
  QString message;

  /// "LogEntity(level: LogLevel.warn, time: 2024-05-01 12:00:00.000, message: slow answer)";
  /// an absent field reads "null".
  QString toString() const;

  friend bool operator==(const LogEntity&, const LogEntity&) = default;
};

}  // namespace velmorin
