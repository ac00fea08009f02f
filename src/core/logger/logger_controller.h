#pragma once

#include "core/logger/log_printers.h"

#include <QMap>
#include <QString>

#include <memory>

namespace velmorin {

/// The root printer once the log file is attached: the console printer first, then every further
/// printer (the only one: "app" -> the file printer). One instance at a time.
///
/// Start-up order: preInit() (console only, every level) -> init(path) (console and file, every
/// level) -> postInit() (console and file, Info and above).
class LoggerController final : public LogPrinter {
 public:
  LoggerController(std::shared_ptr<LogPrinter> console,
                   QMap<QString, std::shared_ptr<LogPrinter>> printers);

  /// Makes the console printer the root printer, every level. `console` replaces the printer to
  /// standard output (tests pass one that records).
  static void preInit(std::shared_ptr<LogPrinter> console = nullptr);
  /// Attaches the log file at `filePath` ("app.log" in the working directory): a new controller
  /// with the console printer and {"app": a new file printer} becomes the current instance and
  /// the root printer, every level. The file is emptied when the first record arrives.
  static void init(const QString& filePath);
  /// Makes the current instance the root printer again with threshold Info. Throws
  /// std::logic_error when init() was never called.
  static void postInit();

  /// The current instance, or nullptr before init().
  static LoggerController* current();

  void print(const LogRecord& record) override;
  const std::shared_ptr<LogPrinter>& printer(const QString& name) const;

 private:
  std::shared_ptr<LogPrinter> console_;
  QMap<QString, std::shared_ptr<LogPrinter>> printers_;
};

}  // namespace velmorin
