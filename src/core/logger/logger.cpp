/*
 * Builds log records and hands them to one process-wide root printer. Loggers looked up by name or
 * by type come from a registry that keeps them for the rest of the run; their level methods funnel
 * into log(), which stamps the time and calls log_root::publish(). There one mutex guards printer
 * and threshold and stays held while printing, so records from several threads come out one after
 * another. Qt's messages enter through the installed handler, and a thread-local flag stops a
 * printer from re-entering itself.
 */
#include "core/logger/logger.h"

#include "core/logger/log_printers.h"
#include "core/logger/log_root.h"

#include <QMutex>
#include <QRegularExpression>
#include <QSet>

#include <cxxabi.h>

#include <cstdlib>
#include <typeindex>
#include <unordered_map>

namespace velmorin {

namespace {

struct Root {
  QMutex mutex;
  std::shared_ptr<LogPrinter> printer;
  LogThreshold threshold = LogThreshold::All;
};

Root& root() {
  static Root instance;
  return instance;
}

// Set while a record is being printed on this thread: a record published from inside a printer
// (a Qt warning raised while writing the file, say) must not re-enter the printers.
thread_local bool tlPublishing = false;

// Where logToolkitError sends the messages it does not log; while this is null they go to stderr.
QtMessageHandler previousMessageHandler = nullptr;

// The toolkit names every installed font that lacks shaping tables for a script, on every font
// fallback search: opening the language list repeats dozens of such lines. The first one of each
// script says all there is.
bool isRepeatedFontNotice(const QString& text) {
  static const QRegularExpression notice(
      QStringLiteral("OpenType support missing for .*, script (\\d+)"));
  const QRegularExpressionMatch match = notice.match(text);
  if (!match.hasMatch()) return false;
  static QMutex mutex;
  static QSet<QString> scripts;
  QMutexLocker lock(&mutex);
  // Only the script number counts, not the font: after a notice for script 11, another font's
  // notice for script 11 is dropped, while script 12 still passes once.
  if (scripts.contains(match.captured(1))) return true;
  scripts.insert(match.captured(1));
  return false;
}

}  // namespace

namespace log_root {

void set(std::shared_ptr<LogPrinter> printer, LogThreshold threshold) {
  QMutexLocker lock(&root().mutex);
  root().printer = std::move(printer);
  root().threshold = threshold;
}

LogThreshold threshold() {
  QMutexLocker lock(&root().mutex);
  return root().threshold;
}

void publish(const LogRecord& record) {
  // Must come before the lock: with the flag set, this thread already holds the non-recursive
  // mutex, and locking it again would deadlock.
  if (tlPublishing) {
    writeConsoleLine(stderr, ConsolePrinter::formatLine(record));
    return;
  }
  QMutexLocker lock(&root().mutex);
  if (!root().printer || !passes(record.level, root().threshold)) return;
  // Resets the flag even when print() throws. Declared after the lock, it is destroyed first, so
  // the flag is cleared before the mutex is released.
  struct Publishing {
    Publishing() { tlPublishing = true; }
    ~Publishing() { tlPublishing = false; }
  } publishing;
  root().printer->print(record);
}

}  // namespace log_root

// byName owns the loggers and byType only caches pointers to them. Entries are not erased, so
// callers may keep the references they get.
struct LoggerRegistry {
  QMutex mutex;
  std::unordered_map<QString, std::unique_ptr<Logger>> byName;
  std::unordered_map<std::type_index, Logger*> byType;

  static LoggerRegistry& instance() {
    static LoggerRegistry registry;
    return registry;
  }

  Logger& named(const QString& name) {
    QMutexLocker lock(&mutex);
    return namedLocked(name);
  }

  // The caller must hold the mutex. forType() uses this rather than named(), which would lock the
  // same mutex twice.
  Logger& namedLocked(const QString& name) {
    auto& slot = byName[name];
    if (!slot) slot.reset(new Logger(name));
    return *slot;
  }

  Logger& forType(const std::type_info& type) {
    QMutexLocker lock(&mutex);
    auto& slot = byType[std::type_index(type)];
    // The name is worked out once per type. Types that differ only in their namespace get the same
    // name and so share one logger.
    if (!slot) slot = &namedLocked(readableTypeName(type));
    return *slot;
  }
};

QString readableTypeName(const std::type_info& type) {
  int status = 0;
  char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  // When demangling fails the raw type name is used; the buffer is then null, which free()
  // accepts.
  QString text = QString::fromUtf8(status == 0 && demangled ? demangled : type.name());
  std::free(demangled);
  static const QRegularExpression qualifier(
      QStringLiteral(R"((?:\(anonymous namespace\)|\b[A-Za-z_]\w*)::)"));
  // Removes qualifiers inside type arguments too: "a::B<c::D>" becomes "B<D>".
  text.remove(qualifier);
  return text;
}

Logger& Logger::named(const QString& name) { return LoggerRegistry::instance().named(name); }

Logger& Logger::forType(const std::type_info& type) {
  return LoggerRegistry::instance().forType(type);
}

Logger& Logger::app() {
  static Logger& logger = named(QStringLiteral("app"));
  return logger;
}

Logger& Logger::bootstrap() {
  static Logger& logger = named(QStringLiteral("bootstrap"));
  return logger;
}

Logger& Logger::auth() {
  static Logger& logger = named(QStringLiteral("auth"));
  return logger;
}

void Logger::log(LogSeverity level, const QString& message, const AnyError& error,
                 const StackTrace& stackTrace) const {
  LogRecord record;
  record.level = level;
  record.message = message;
  record.loggerName = name_;
  record.time = std::chrono::system_clock::now();
  record.error = error;
  record.stackTrace = stackTrace;
  log_root::publish(record);
}

void Logger::debug(const QString& message, const AnyError& error,
                   const StackTrace& stackTrace) const {
  log(LogSeverity::Debug, message, error, stackTrace);
}

void Logger::info(const QString& message, const AnyError& error,
                  const StackTrace& stackTrace) const {
  log(LogSeverity::Info, message, error, stackTrace);
}

void Logger::warning(const QString& message, const AnyError& error,
                     const StackTrace& stackTrace) const {
  log(LogSeverity::Warning, message, error, stackTrace);
}

void Logger::error(const QString& message, const AnyError& error,
                   const StackTrace& stackTrace) const {
  log(LogSeverity::Error, message, error, stackTrace);
}

void Logger::logToolkitError(QtMsgType type, const QMessageLogContext& context,
                             const QString& text) {
  if (isRepeatedFontNotice(text)) return;
  // A message raised while this thread is printing also bypasses the loggers, whatever its type.
  if (type == QtDebugMsg || type == QtInfoMsg || tlPublishing) {
    if (previousMessageHandler) {
      previousMessageHandler(type, context, text);
    } else {
      writeConsoleLine(stderr, text);
    }
    return;
  }
  app().error(QStringLiteral("Qt Error: ") + text);
}

void Logger::installToolkitErrorHandler() {
  QtMessageHandler previous = qInstallMessageHandler(&Logger::logToolkitError);
  // On a second install Qt returns logToolkitError itself; storing that would make the handler
  // call itself without end.
  if (previous != &Logger::logToolkitError) previousMessageHandler = previous;
}

bool Logger::logPlatformDispatcherError(const AnyError& error, const StackTrace& stackTrace) {
  app().error(QStringLiteral("PlatformDispatcherError: ") + error.toString(), error, stackTrace);
  return true;
}

}  // namespace velmorin
