/*
 * Moves the root printer through the start-up stages. The console printer and the current
 * controller live in one static Slots object, which has no lock of its own; log_root::set() then
 * publishes the chosen printer and threshold. As root, the controller passes each record to the
 * console and then to the named printers.
 */
#include "core/logger/logger_controller.h"

#include "core/logger/log_root.h"

#include <stdexcept>

namespace velmorin {

namespace {

struct Slots {
  std::shared_ptr<LogPrinter> console;
  std::shared_ptr<LoggerController> current;
};

Slots& slots_() {
  static Slots instance;
  return instance;
}

std::shared_ptr<LogPrinter> consolePrinter() {
  // Lets init() work without an earlier preInit().
  if (!slots_().console) slots_().console = std::make_shared<ConsolePrinter>();
  return slots_().console;
}

}  // namespace

LoggerController::LoggerController(std::shared_ptr<LogPrinter> console,
                                   QMap<QString, std::shared_ptr<LogPrinter>> printers)
    : console_(std::move(console)), printers_(std::move(printers)) {}

void LoggerController::preInit(std::shared_ptr<LogPrinter> console) {
  slots_().console = console ? std::move(console) : std::make_shared<ConsolePrinter>();
  log_root::set(slots_().console, LogThreshold::All);
}

void LoggerController::init(const QString& filePath) {
  auto console = consolePrinter();
  // The file printer reports its failure straight to the console printer, since publishing a new
  // record from inside print() would only reach stderr.
  auto file = std::make_shared<FileLogPrinter>(filePath, console);
  auto controller = std::make_shared<LoggerController>(
      console, QMap<QString, std::shared_ptr<LogPrinter>>{{QStringLiteral("app"), file}});
  slots_().current = controller;
  log_root::set(controller, LogThreshold::All);
}

void LoggerController::postInit() {
  if (!slots_().current) {
    throw std::logic_error("LoggerController.postInit: no LoggerController, init was not called");
  }
  log_root::set(slots_().current, LogThreshold::Info);
}

// Non-owning: a later init() replaces the controller behind this pointer.
LoggerController* LoggerController::current() { return slots_().current.get(); }

void LoggerController::print(const LogRecord& record) {
  if (console_) console_->print(record);
  for (const auto& printer : std::as_const(printers_)) printer->print(record);
}

const std::shared_ptr<LogPrinter>& LoggerController::printer(const QString& name) const {
  // Gives an unknown name a null pointer that outlives the call, as the result is a reference.
  static const std::shared_ptr<LogPrinter> none;
  auto it = printers_.constFind(name);
  return it == printers_.cend() ? none : it.value();
}

}  // namespace velmorin
