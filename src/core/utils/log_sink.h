#pragma once

#include <QString>

namespace velmorin {

enum class LogLevel { debug, info, warning, error };

/// Where the shared utilities write their log lines, by logger name. Stand-in for the
/// application's logger registry; qtLog() writes through Qt's message handler.
class LogSink {
 public:
  virtual ~LogSink() = default;
  virtual void write(LogLevel level, const QString& logger, const QString& message) = 0;
};

/// The default sink: Qt's debug/info/warning/critical output as "[logger] message".
LogSink& qtLog();

}  // namespace velmorin
