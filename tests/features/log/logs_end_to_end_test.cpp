// The logs page's holder over the real log repository and engine service, with the stand-in
// engine writing "box.log".
#include "core/directories/app_directories_provider.h"
#include "core/state/clock_provider.h"
#include "features/log/notifier/logs_overview_notifier.h"
#include "singbox/service/ffi_singbox_service.h"
#include "singbox/service/singbox_native_library.h"
#include "singbox/service/singbox_service_provider.h"
#include "support/await_task.h"
#include "support/engine_library.h"
#include "support/fake_clock.h"
#include "support/wait.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace velmorin {
namespace {

struct FixedDirectories final : AppDirectories {
  explicit FixedDirectories(Directories d) : directories(std::move(d)) {}
  QCoro::Task<Directories> build() override { co_return directories; }
  Directories directories;
};

TEST(LogsEngine, LinesTheEngineAppendsReachThePageThroughTheThrottle) {
  SingboxBindings::setLibraryPath(testing::standInEnginePath());
  QTemporaryDir dir;
  const Directories directories{QDir(dir.path()), QDir(dir.filePath("temp")), QDir(dir.path())};
  ASSERT_TRUE(QDir().mkpath(directories.tempDir.path()));
  // A line of an earlier run: start-up empties the engine log.
  {
    QFile old(dir.filePath("box.log"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("+0300 2024-05-01 12:00:00 ERROR from the last run\n");
  }
  FakeClock clock;
  auto service = std::make_shared<FFISingboxService>();
  {
    ProviderContainer container({clockProvider.overrideWithValue(&clock),
                                 singboxServiceProvider.overrideWithValue(
                                     std::static_pointer_cast<SingboxService>(service)),
                                 appDirectoriesProvider.overrideWith([directories] {
                                   return std::make_shared<FixedDirectories>(directories);
                                 })});
    test::await(container.future(appDirectoriesProvider));
    test::await(container.future(logRepositoryProvider));

    auto page = container.listen(logsOverviewNotifierProvider, [](const LogsOverviewState&) {});
    const auto shown = [&] {
      const LogsOverviewState state =
          container.read(logsOverviewNotifierProvider);  // the list points into it
      const auto* logs = state.logs.valueOrNull();
      return logs ? *logs : QList<LogEntity>{};
    };
    const auto arrived = [&](const QString& text) {
      return test::waitUntil([&] {
        clock.advance(LogsOverviewNotifier::kThrottle);
        const QList<LogEntity> logs = shown();
        return std::any_of(logs.begin(), logs.end(),
                           [&](const LogEntity& e) { return e.message.contains(text); });
      });
    };
    // The engine service reads the file on a worker: the first list arrives a moment later.
    ASSERT_TRUE(test::waitUntil([&] {
      clock.advance(LogsOverviewNotifier::kThrottle);
      return container.read(logsOverviewNotifierProvider).logs.hasValue();
    }));
    EXPECT_TRUE(shown().isEmpty()) << "the last run's lines are gone";

    test::await(service->init());
    ASSERT_TRUE(test::await(service->changeOptions(R"({"log-level":"info"})").run()).isRight());
    ASSERT_TRUE(test::await(service->setup(directories, false).run()).isRight());
    ASSERT_TRUE(arrived("engine: set up"));
    const LogEntity first = shown().first();
    EXPECT_EQ(first.level, LogLevel::info);
    ASSERT_TRUE(first.time);
    EXPECT_LE(qAbs(first.time->secsTo(QDateTime::currentDateTime())), 60)
        << "engine time is local time";

    test::await(container.notifier(logsOverviewNotifierProvider).clear());
    EXPECT_TRUE(shown().isEmpty());
    page.cancel();
  }
  SingboxBindings::setLibraryPath({});
}

}  // namespace
}  // namespace velmorin
