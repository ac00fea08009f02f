#pragma once

#include "core/app_info/app_info_provider.h"
#include "core/logger/log_printers.h"
#include "core/logger/log_root.h"
#include "core/preferences/preference_store.h"
#include "core/preferences/shared_preferences.h"
#include "core/state/provider_container.h"
#include "support/await_task.h"

#include <QCoroTask>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <exception>
#include <memory>
#include <optional>

namespace velmorin::prefs_test {

/// Runs the task to its end while the event loop turns; rethrows what it threw.
template <typename T>
T run(QCoro::Task<T> task) {
  return test::await(std::move(task));
}

class RecordingPrinter final : public LogPrinter {
 public:
  void print(const LogRecord& record) override { records.push_back(record); }
  std::vector<LogRecord> records;
};

/// A temporary preference folder and every log record made during the test.
class PrefsFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    log_root::set(printer, LogThreshold::All);
  }
  void TearDown() override { log_root::set(nullptr, LogThreshold::All); }

  std::shared_ptr<PreferenceStore> load() { return run(PreferenceStore::load(dir.path())); }
  /// A store whose folder cannot be made (a plain file sits where it should be): every change
  /// is refused.
  std::shared_ptr<PreferenceStore> loadBlocked() {
    const QString blocked = dir.filePath(QStringLiteral("blocked"));
    QFile file(blocked);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    return run(PreferenceStore::load(blocked));
  }
  QString filePath() const { return PreferenceStore::filePathIn(dir.path()); }
  QByteArray fileBytes() const {
    QFile file(filePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
  void writeFile(const QByteArray& bytes) const {
    QFile file(filePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }

  /// The messages logged at `level` under `logger`.
  QStringList messages(const QString& logger, LogSeverity level) const {
    QStringList out;
    for (const auto& r : printer->records) {
      if (r.loggerName == logger && r.level == level) out << r.message;
    }
    return out;
  }
  const LogRecord* find(const QString& logger, LogSeverity level, const QString& prefix) const {
    for (const auto& r : printer->records) {
      if (r.loggerName == logger && r.level == level && r.message.startsWith(prefix)) return &r;
    }
    return nullptr;
  }

  QTemporaryDir dir;
  std::shared_ptr<RecordingPrinter> printer = std::make_shared<RecordingPrinter>();
};

/// The same with a state container whose store loads from the temporary folder, in the
/// production environment.
class PrefsContainerFixture : public PrefsFixture {
 protected:
  void SetUp() override {
    PrefsFixture::SetUp();
    const QString folder = dir.path();
    container = std::make_unique<ProviderContainer>(
        std::vector<Override>{sharedPreferencesProvider.overrideWith(
                                  [folder](Ref) { return loadSharedPreferences(folder); }),
                              environmentProvider.overrideWithValue(Environment::prod)});
  }
  void TearDown() override {
    container.reset();
    PrefsFixture::TearDown();
  }

  /// The container's store, loaded.
  std::shared_ptr<PreferenceStore> store() {
    return run(container->future(sharedPreferencesProvider));
  }

  std::unique_ptr<ProviderContainer> container;
};

}  // namespace velmorin::prefs_test
