#pragma once

#include "core/model/failure.h"

#include <QString>

#include <chrono>

namespace velmorin {

/// Severity of a log record, in increasing order.
enum class LogSeverity { Debug = 1, Info = 2, Warning = 3, Error = 4 };

/// The lowest level that is published: every level from `All`, none at `Off`.
enum class LogThreshold { All = 0, Debug = 1, Info = 2, Warning = 3, Error = 4, Off = 5 };

/// "Debug", "Info", "Warning" or "Error".
QString displayName(LogSeverity level);

inline bool passes(LogSeverity level, LogThreshold threshold) {
  return static_cast<int>(level) >= static_cast<int>(threshold);
}

using LogTime = std::chrono::system_clock::time_point;

/// One published record. An empty error or stack trace means the record has none.
struct LogRecord {
  LogSeverity level = LogSeverity::Info;
  QString message;
  QString loggerName;
  LogTime time;
  AnyError error;
  StackTrace stackTrace;
};

/// Local time of day of `time`: "HH:mm:ss.mmm", followed by three more digits of microseconds
/// only when the microsecond part is not zero ("14:03:27.120" or "14:03:27.120517").
QString formatLogTime(LogTime time);

}  // namespace velmorin
