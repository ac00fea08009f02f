#pragma once

#include "core/logger/log_record.h"

#include <QString>

namespace velmorin {

/// Where the shared utilities write their log lines, by logger name. A seam for tests; the
/// default writes to the application's logger registry.
class LogSink {
 public:
  virtual ~LogSink() = default;
  virtual void write(LogSeverity level, const QString& logger, const QString& message) = 0;
};

/// The default sink: the named logger of the registry.
LogSink& loggerSink();

}  // namespace velmorin
