#pragma once

#include "core/directories/app_directories.h"
#include "core/directories/private_files.h"
#include "core/logger/log_printers.h"
#include "core/logger/log_root.h"
#include "features/connection/data/connection_platform_source.h"
#include "features/rule_sets/data/bundled_rule_sets_service.h"
#include "support/await_task.h"

#include <QMap>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <stdexcept>

namespace velmorin::test {

/// A throw-away home: the base folder, the private temporary folder "tmp" and the working
/// folder "work".
struct ConnectionHome {
  ConnectionHome() {
    dirs = {QDir(home.path()), QDir(home.filePath("tmp")), QDir(home.filePath("work"))};
    ensurePrivateDirectory(dirs.tempDir.path());
    QDir().mkpath(dirs.workingDir.path());
  }
  QTemporaryDir home;
  Directories dirs;
};

/// A privilege check answering `privileged`.
class FakePlatform final : public ConnectionPlatformSource {
 public:
  explicit FakePlatform(bool privileged = true) : privileged(privileged) {}
  QCoro::Task<bool> checkPrivilege() override {
    ++calls;
    co_return privileged;
  }
  bool privileged;
  int calls = 0;
};

/// The rule-set service as its provider hands it out once ready.
inline QCoro::Task<std::shared_ptr<BundledRuleSetsService>> ready(
    std::shared_ptr<BundledRuleSetsService> service) {
  co_return service;
}

/// Packaged assets held in memory.
class FakeAssets final : public AssetBundle {
 public:
  QStringList list() const override {
    if (listingFails) throw std::runtime_error("manifest missing");
    return assets.keys();
  }
  QByteArray load(const QString& name) const override {
    if (!assets.contains(name) || unreadable.contains(name)) throw std::runtime_error("unreadable");
    return assets.value(name);
  }

  QMap<QString, QByteArray> assets;
  QStringList unreadable;
  bool listingFails = false;
};

/// Collects every published log record as "LEVEL logger: message" while it lives.
class LogRecorder final : public LogPrinter {
 public:
  static std::shared_ptr<LogRecorder> install() {
    auto recorder = std::make_shared<LogRecorder>();
    log_root::set(recorder, LogThreshold::All);
    return recorder;
  }
  ~LogRecorder() override = default;

  void print(const LogRecord& record) override {
    lines << displayName(record.level).toUpper() + QLatin1Char(' ') + record.loggerName +
                 QStringLiteral(": ") + record.message;
  }
  bool contains(const QString& text) const {
    for (const QString& line : lines)
      if (line.contains(text)) return true;
    return false;
  }
  static void uninstall() { log_root::set(nullptr, LogThreshold::All); }

  QStringList lines;
};

}  // namespace velmorin::test
