#include "core/utils/log_sink.h"

#include <QDebug>

namespace velmorin {

namespace {

class QtLogSink final : public LogSink {
 public:
  void write(LogLevel level, const QString& logger, const QString& message) override {
    const QString line = QStringLiteral("[%1] %2").arg(logger, message);
    switch (level) {
      case LogLevel::debug:
        qDebug().noquote() << line;
        break;
      case LogLevel::info:
        qInfo().noquote() << line;
        break;
      case LogLevel::warning:
        qWarning().noquote() << line;
        break;
      case LogLevel::error:
        qCritical().noquote() << line;
        break;
    }
  }
};

}  // namespace

LogSink& qtLog() {
  static QtLogSink sink;
  return sink;
}

}  // namespace velmorin
