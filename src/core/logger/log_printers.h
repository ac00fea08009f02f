#pragma once

#include "core/logger/log_record.h"

#include <QString>

#include <cstdio>
#include <functional>
#include <memory>

class QFile;

namespace velmorin {

/// Writes `text` and a line feed to `stream` (stdout, stderr) and flushes it.
void writeConsoleLine(std::FILE* stream, const QString& text);

/// Receives every published record.
class LogPrinter {
 public:
  virtual ~LogPrinter() = default;
  virtual void print(const LogRecord& record) = 0;
};

/// Prints one line per record, then the error's text and the stack trace, each as an output of
/// its own when the record has one. Each output goes to the sink (standard output by default).
class ConsolePrinter final : public LogPrinter {
 public:
  using Sink = std::function<void(const QString& output)>;
  explicit ConsolePrinter(Sink sink = {});

  /// time, " ", "[LEVEL]" padded to 10 characters, " [name] ", message.
  static QString formatLine(const LogRecord& record);

  void print(const LogRecord& record) override;

 private:
  Sink sink_;
};

/// Writes records to a log file: the line "time - [L] name: message", then the error and the
/// stack trace on lines of their own. The file is emptied when the first record arrives; every
/// write goes to the file's current end, so that emptying it from elsewhere while it is open
/// leaves no filler bytes. The first failure to open or write the file stops the printer and is
/// reported once to `warnings` (the console).
class FileLogPrinter final : public LogPrinter {
 public:
  FileLogPrinter(QString path, std::shared_ptr<LogPrinter> warnings);
  ~FileLogPrinter() override;

  static QByteArray formatEntry(const LogRecord& record);

  void print(const LogRecord& record) override;
  const QString& path() const { return path_; }
  bool isStopped() const { return stopped_; }

 private:
  void stop(const QString& reason, LogTime time);

  QString path_;
  std::shared_ptr<LogPrinter> warnings_;
  std::unique_ptr<QFile> file_;
  bool stopped_ = false;
};

}  // namespace velmorin
