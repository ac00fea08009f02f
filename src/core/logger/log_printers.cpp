#include "core/logger/log_printers.h"

#include <QDateTime>
#include <QFile>

namespace velmorin {

QString displayName(LogSeverity level) {
  switch (level) {
    case LogSeverity::Debug:
      return QStringLiteral("Debug");
    case LogSeverity::Info:
      return QStringLiteral("Info");
    case LogSeverity::Warning:
      return QStringLiteral("Warning");
    case LogSeverity::Error:
      return QStringLiteral("Error");
  }
  return {};
}

QString formatLogTime(LogTime time) {
  using namespace std::chrono;
  const auto sinceEpoch = duration_cast<microseconds>(time.time_since_epoch()).count();
  qint64 millis = sinceEpoch / 1000;
  qint64 micros = sinceEpoch % 1000;
  if (micros < 0) {
    micros += 1000;
    millis -= 1;
  }
  QString text = QDateTime::fromMSecsSinceEpoch(millis, Qt::LocalTime)
                     .time()
                     .toString(QStringLiteral("HH:mm:ss.zzz"));
  if (micros != 0) text += QStringLiteral("%1").arg(micros, 3, 10, QLatin1Char('0'));
  return text;
}

void writeConsoleLine(std::FILE* stream, const QString& text) {
  const QByteArray bytes = text.toUtf8() + '\n';
  std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
  std::fflush(stream);
}

ConsolePrinter::ConsolePrinter(Sink sink)
    : sink_(sink ? std::move(sink)
                 : Sink([](const QString& out) { writeConsoleLine(stdout, out); })) {}

QString ConsolePrinter::formatLine(const LogRecord& record) {
  const QString level = QLatin1Char('[') + displayName(record.level).toUpper() + QLatin1Char(']');
  return formatLogTime(record.time) + QLatin1Char(' ') + level.leftJustified(10, QLatin1Char(' ')) +
         QStringLiteral(" [") + record.loggerName + QStringLiteral("] ") + record.message;
}

void ConsolePrinter::print(const LogRecord& record) {
  sink_(formatLine(record));
  // The error's text too, as in the file: a stack trace alone does not say what failed.
  if (record.error) sink_(record.error.toString());
  if (!record.stackTrace.isEmpty()) sink_(record.stackTrace.toString());
}

FileLogPrinter::FileLogPrinter(QString path, std::shared_ptr<LogPrinter> warnings)
    : path_(std::move(path)), warnings_(std::move(warnings)) {}

FileLogPrinter::~FileLogPrinter() = default;

QByteArray FileLogPrinter::formatEntry(const LogRecord& record) {
  QString text = formatLogTime(record.time) + QStringLiteral(" - [") +
                 displayName(record.level).left(1) + QStringLiteral("] ") + record.loggerName +
                 QStringLiteral(": ") + record.message + QLatin1Char('\n');
  if (record.error) text += record.error.toString() + QLatin1Char('\n');
  if (!record.stackTrace.isEmpty()) {
    text += record.stackTrace.toString();
    if (!text.endsWith(QLatin1Char('\n'))) text += QLatin1Char('\n');
  }
  return text.toUtf8();
}

void FileLogPrinter::print(const LogRecord& record) {
  if (stopped_) return;
  if (!file_) {
    // Emptied once, then every write lands at the file's current end (O_APPEND): when the file
    // is emptied elsewhere while open, the next line starts at offset 0 instead of leaving a gap.
    file_ = std::make_unique<QFile>(path_);
    // The log is the user's alone, also when an earlier run left it readable by others.
    constexpr auto privateFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    if (!file_->open(
            QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Append | QIODevice::Unbuffered,
            privateFile) ||
        !file_->setPermissions(privateFile)) {
      stop(QStringLiteral("cannot open ") + path_ + QStringLiteral(": ") + file_->errorString(),
           record.time);
      return;
    }
  }
  // Windows has no O_APPEND under Qt's append mode: a file emptied elsewhere would be written at
  // the old offset, the gap filled with zero bytes. So the write goes back to the file's end.
  if (const qint64 end = file_->size(); file_->pos() > end) file_->seek(end);
  const QByteArray entry = formatEntry(record);
  if (file_->write(entry) != entry.size()) {
    stop(QStringLiteral("cannot write ") + path_ + QStringLiteral(": ") + file_->errorString(),
         record.time);
  }
}

void FileLogPrinter::stop(const QString& reason, LogTime time) {
  stopped_ = true;
  file_.reset();
  if (!warnings_) return;
  LogRecord warning;
  warning.level = LogSeverity::Warning;
  warning.loggerName = QStringLiteral("FileLogPrinter");
  warning.message = QStringLiteral("Log file disabled, ") + reason;
  warning.time = time;
  warnings_->print(warning);
}

}  // namespace velmorin
