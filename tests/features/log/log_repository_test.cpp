#include "features/log/data/log_repository.h"

#include "core/directories/app_directories_provider.h"
#include "features/log/data/log_parser.h"
#include "singbox/service/service_test_support.h"
#include "singbox/service/singbox_service_provider.h"
#include "support/await_task.h"

#include "log_test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velmorin {
namespace {

using log_test::FakeLogService;

QByteArray contents(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void write(const QString& path, const QByteArray& text) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(text);
}

class LogsRepository : public ::testing::Test {
 protected:
  QString working() const { return dir.filePath("data/work"); }
  LogRepositoryImpl repository() const {
    return LogRepositoryImpl(service, LogPathResolver(QDir(working())));
  }

  QTemporaryDir dir;
  std::shared_ptr<FakeLogService> service = std::make_shared<FakeLogService>();
};

TEST_F(LogsRepository, InitCreatesTheFilesThenEmptiesOnlyTheEngineLog) {
  auto first = test::await(repository().init().run());
  ASSERT_TRUE(first.isRight());
  EXPECT_EQ(contents(working() + "/box.log"), "");
  EXPECT_EQ(contents(working() + "/app.log"), "");

  // A later run: the engine log of the last run goes, the file logger's "app.log" stays.
  write(working() + "/box.log", "+0300 2024-05-01 12:00:00 INFO old\n");
  write(working() + "/app.log", "written by the file logger\n");
  ASSERT_TRUE(test::await(repository().init().run()).isRight());
  EXPECT_EQ(contents(working() + "/box.log"), "");
  EXPECT_EQ(contents(working() + "/app.log"), "written by the file logger\n");

  // A folder where the engine log belongs cannot be emptied: a failure, not a throw.
  ASSERT_TRUE(QFile::remove(working() + "/box.log"));
  ASSERT_TRUE(QDir().mkpath(working() + "/box.log"));
  const auto failed = test::await(repository().init().run());
  ASSERT_TRUE(failed.isLeft());
  ASSERT_TRUE(failed.left().unexpected()->error);
  EXPECT_TRUE(failed.left().unexpected()->error->toString().startsWith("cannot write "));
  EXPECT_TRUE(failed.left().toString().startsWith("LogFailure.unexpected(error: cannot write "));
}

TEST_F(LogsRepository, WatchParsesEveryListAndTurnsErrorsIntoFailures) {
  testing::LogRecorder log;
  std::vector<LogsResult> events;
  auto sub = repository().watchLogs().listen([&](const LogsResult& e) { events.push_back(e); });
  EXPECT_EQ(service->watchedPaths, QStringList{QDir(working()).filePath("box.log")});

  service->lines.add({"+0300 2024-05-01 12:00:00 WARN slow answer", "plain"});
  service->lines.addError(AnyError::of(std::runtime_error("cannot read")), StackTrace("frame"));
  service->lines.add({});
  ASSERT_EQ(events.size(), 3u);
  ASSERT_TRUE(events[0].isRight());
  EXPECT_EQ(events[0].right(),
            (QList<LogEntity>{LogParser::parseSingbox("+0300 2024-05-01 12:00:00 WARN slow answer"),
                              LogEntity{std::nullopt, std::nullopt, "plain"}}));
  ASSERT_TRUE(events[1].isLeft());
  EXPECT_EQ(events[1].left().unexpected()->error->toString(), "cannot read");
  EXPECT_EQ(events[1].left().unexpected()->stackTrace, StackTrace("frame"));
  EXPECT_TRUE(events[2].isRight() && events[2].right().isEmpty())
      << "later lists still come through";
  EXPECT_TRUE(log.lines().contains("LogRepositoryImpl|Warning|error watching logs"))
      << log.lines().join('\n').toStdString();
}

TEST_F(LogsRepository, ClearAsksTheEngineServiceAndCarriesItsErrorText) {
  ASSERT_TRUE(test::await(repository().clearLogs().run()).isRight());
  service->clearError = "not now";
  const auto failed = test::await(repository().clearLogs().run());
  ASSERT_TRUE(failed.isLeft());
  EXPECT_EQ(failed.left().unexpected()->error->toString(), "not now");
  EXPECT_TRUE(failed.left().unexpected()->stackTrace.isEmpty());
  EXPECT_EQ(service->clears, 2);
}

TEST_F(LogsRepository, ProviderInitialisesOverTheLoadedDirectoriesOrFails) {
  const QString base = dir.filePath("data");
  struct FixedDirectories final : AppDirectories {
    explicit FixedDirectories(Directories d) : directories(std::move(d)) {}
    QCoro::Task<Directories> build() override { co_return directories; }
    Directories directories;
  };
  const auto directories = [base](const QString& work) {
    const Directories fixed{QDir(base), QDir(base + "/temp"), QDir(work)};
    return appDirectoriesProvider.overrideWith(
        [fixed] { return std::make_shared<FixedDirectories>(fixed); });
  };
  {
    ProviderContainer container(
        {directories(working()), singboxServiceProvider.overrideWithValue(
                                     std::static_pointer_cast<SingboxService>(service))});
    test::await(container.future(appDirectoriesProvider));
    auto repository = test::await(container.future(logRepositoryProvider));
    EXPECT_TRUE(repository);
    EXPECT_TRUE(QFile::exists(working() + "/box.log"));
  }
  write(base + "/blocker", "a file where the working folder should be");
  ProviderContainer container({directories(base + "/blocker/work"),
                               singboxServiceProvider.overrideWithValue(
                                   std::static_pointer_cast<SingboxService>(service))});
  test::await(container.future(appDirectoriesProvider));
  EXPECT_THROW(test::await(container.future(logRepositoryProvider)), LogFailure);
}

}  // namespace
}  // namespace velmorin
