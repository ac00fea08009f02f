#include "core/utils/log_sink.h"

#include "core/logger/logger.h"

namespace velmorin {

namespace {

class LoggerRegistrySink final : public LogSink {
 public:
  void write(LogSeverity level, const QString& logger, const QString& message) override {
    Logger::named(logger).log(level, message);
  }
};

}  // namespace

LogSink& loggerSink() {
  static LoggerRegistrySink sink;
  return sink;
}

}  // namespace velmorin
