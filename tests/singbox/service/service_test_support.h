// Helpers for tests of the engine service: awaiting its tasks, recording its log, and bindings
// for the UI thread that record the command-client calls on their way to the stand-in engine.
#pragma once

#include "core/logger/log_printers.h"
#include "core/logger/log_root.h"
#include "singbox/service/native_port.h"
#include "singbox/service/singbox_native_library.h"
#include "support/await_task.h"

#include <QCoreApplication>
#include <QDir>
#include <QMutex>
#include <QTest>

#include <dlfcn.h>

#include <memory>
#include <set>
#include <stdexcept>

namespace velmorin::testing {

using test::await;

/// Collects published log records as "logger|level|message" while it lives.
class LogRecorder {
 public:
  LogRecorder() : printer_(std::make_shared<Printer>()) {
    log_root::set(printer_, LogThreshold::All);
  }
  ~LogRecorder() { log_root::set(nullptr, LogThreshold::All); }
  QStringList lines() const {
    QMutexLocker lock(&printer_->mutex);
    return printer_->lines;
  }

 private:
  struct Printer : LogPrinter {
    void print(const LogRecord& r) override {
      QMutexLocker lock(&mutex);
      lines.append(r.loggerName + u'|' + displayName(r.level) + u'|' + r.message);
    }
    mutable QMutex mutex;
    QStringList lines;
  };
  std::shared_ptr<Printer> printer_;
};

/// One command-client call made through RecordingBindings.
struct CommandCall {
  bool start = false;
  qint32 command = 0;
  qint64 port = 0;             // start calls
  std::set<qint64> openPorts;  // stop calls: the ports started for the command still open then
};

/// Bindings over the engine library whose command-client exports go through recorders first.
/// UI thread only.
class RecordingBindings {
 public:
  RecordingBindings() {
    handle() = ::dlopen(QFile::encodeName(SingboxBindings::libraryPath()).constData(),
                        RTLD_NOW | RTLD_LOCAL);
    if (!handle()) throw std::runtime_error(::dlerror());
    calls().clear();
    library_ = std::make_unique<SingboxNativeLibrary>([](const char* name) -> void* {
      if (qstrcmp(name, "startCommandClient") == 0) return reinterpret_cast<void*>(&recordStart);
      if (qstrcmp(name, "stopCommandClient") == 0) return reinterpret_cast<void*>(&recordStop);
      return ::dlsym(handle(), name);
    });
  }

  SingboxNativeLibrary& library() { return *library_; }
  static std::vector<CommandCall>& calls() {
    static std::vector<CommandCall> list;
    return list;
  }
  static int count(bool start, qint32 command) {
    int n = 0;
    for (const auto& c : calls()) n += (c.start == start && c.command == command) ? 1 : 0;
    return n;
  }
  /// The port of the latest start of `command`.
  static qint64 lastPort(qint32 command) {
    for (auto it = calls().rbegin(); it != calls().rend(); ++it) {
      if (it->start && it->command == command) return it->port;
    }
    return 0;
  }
  static bool isOpen(qint64 port) { return NativePortRegistry::instance().post(port, nullptr); }
  static void post(qint64 port, const QString& text) {
    NativePortRegistry::instance().post(port, text.toUtf8().constData());
  }

 private:
  static void*& handle() {
    static void* h = nullptr;
    return h;
  }
  static const char* recordStart(int32_t command, int64_t port) {
    calls().push_back({true, command, port, {}});
    return reinterpret_cast<VelmorinStartCommandClientFn>(::dlsym(handle(), "startCommandClient"))(
        command, port);
  }
  static const char* recordStop(int32_t command) {
    CommandCall call{false, command, 0, {}};
    for (const auto& c : calls()) {
      if (c.start && c.command == command && isOpen(c.port)) call.openPorts.insert(c.port);
    }
    calls().push_back(call);
    return reinterpret_cast<VelmorinStopCommandClientFn>(::dlsym(handle(), "stopCommandClient"))(
        command);
  }

  std::unique_ptr<SingboxNativeLibrary> library_;
};

}  // namespace velmorin::testing
