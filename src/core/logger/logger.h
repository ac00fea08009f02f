#pragma once

#include "core/logger/log_record.h"

#include <QString>
#include <QtGlobal>

#include <typeinfo>

class QMessageLogContext;

namespace velmorin {

/// A named source of log records. Loggers live in one registry keyed by name and all send their
/// records to the one root printer (see LoggerController); there is no per-logger level. No stack
/// trace is captured automatically: a record carries one only when the caller passes it.
///
///   Logger::app().error("Reconnect failed", AnyError::current(), StackTrace::current());
class Logger {
 public:
  /// The logger registered under `name`, registered now when there is none.
  static Logger& named(const QString& name);
  /// The logger named after the type T itself ("AppHttpClient", "PreferencesEntry<bool, bool>").
  template <typename T>
  static Logger& of() {
    return forType(typeid(T));
  }
  /// The logger named after a type (namespaces left out, type arguments kept).
  static Logger& forType(const std::type_info& type);

  /// Uncaught errors, relaunch, data clearing and reset, update and support notices.
  static Logger& app();
  /// Start-up and the backend connection.
  static Logger& bootstrap();
  /// Sign-in, sessions, links.
  static Logger& auth();

  const QString& name() const { return name_; }

  void debug(const QString& message, const AnyError& error = {},
             const StackTrace& stackTrace = {}) const;
  void info(const QString& message, const AnyError& error = {},
            const StackTrace& stackTrace = {}) const;
  void warning(const QString& message, const AnyError& error = {},
               const StackTrace& stackTrace = {}) const;
  void error(const QString& message, const AnyError& error = {},
             const StackTrace& stackTrace = {}) const;
  void log(LogSeverity level, const QString& message, const AnyError& error = {},
           const StackTrace& stackTrace = {}) const;

  /// Qt's message handler: warnings, critical and fatal messages of Qt and QML are logged as
  /// errors on the "app" channel ("Qt Error: " + text); debug and info messages are not logged
  /// here and go to the handler that was installed before.
  static void logToolkitError(QtMsgType type, const QMessageLogContext& context,
                              const QString& text);
  /// Installs logToolkitError as Qt's message handler.
  static void installToolkitErrorHandler();

  /// An error nobody caught (a fire-and-forget coroutine, the event loop): logged as an error on
  /// the "app" channel with "PlatformDispatcherError: " + its text. Returns true: handled.
  static bool logPlatformDispatcherError(const AnyError& error, const StackTrace& stackTrace);

  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

 private:
  explicit Logger(QString name) : name_(std::move(name)) {}
  friend struct LoggerRegistry;

  QString name_;
};

/// Readable text of a C++ type: namespaces left out, type arguments kept
/// ("velmorin::PreferencesEntry<bool, bool>" gives "PreferencesEntry<bool, bool>").
QString readableTypeName(const std::type_info& type);

}  // namespace velmorin
