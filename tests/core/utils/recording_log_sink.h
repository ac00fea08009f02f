#pragma once

#include "core/utils/log_sink.h"

#include <vector>

namespace velmorin::testing {

/// Keeps every line written to it.
struct RecordingLogSink final : LogSink {
  struct Line {
    LogSeverity level;
    QString logger;
    QString message;
  };
  void write(LogSeverity level, const QString& logger, const QString& message) override {
    lines.push_back({level, logger, message});
  }
  std::vector<Line> lines;
};

}  // namespace velmorin::testing
