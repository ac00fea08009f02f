#include "core/state/clock_provider.h"
#include "features/log/data/log_parser.h"
#include "features/log/data/log_path_resolver.h"
#include "features/log/notifier/logs_overview_notifier.h"
#include "support/fake_clock.h"
#include "support/qml_page.h"
#include "support/recording_opener.h"
#include "support/wait.h"
#include "utils/uri_utils.h"

#include "log_test_support.h"

#include <QQuickItem>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace velmorin {
namespace {

using log_test::FakeLogRepository;

class LogsPage : public ::testing::Test {
 protected:
  void SetUp() override {
    container = std::make_unique<ProviderContainer>(std::vector<Override>{
        clockProvider.overrideWithValue(&clock),
        logPathResolverProvider.overrideWithValue(LogPathResolver(QDir(dir.path()))),
        logRepositoryProvider.overrideWithValue(
            std::static_pointer_cast<LogRepository>(repository))});
    UriUtils::setFileFolders({dir.path()});
    page = std::make_unique<test::QmlPage>(
        *container, "qrc:/Velmorin/features/log/presentation/LogsOverviewPage.qml");
    ASSERT_TRUE(page->isLoaded()) << page->warnings().join('\n').toStdString();
  }
  void TearDown() override {
    page->close();
    EXPECT_TRUE(page->warnings().isEmpty()) << page->warnings().join('\n').toStdString();
    page.reset();
    UriUtils::setFileFolders({});
  }

  void deliver(const QStringList& oldestFirst) {
    QList<LogEntity> list;
    for (const QString& line : oldestFirst) list.append(LogParser::parseSingbox(line));
    repository->events.add(LogsResult::success(list));
    clock.advance(LogsOverviewNotifier::kThrottle);
  }
  bool shown(const char* name) {
    auto* item = page->find<QQuickItem>(name);
    return item && item->isVisible();
  }
  QQuickItem* row(int index) {
    QQuickItem* item = nullptr;
    QMetaObject::invokeMethod(page->find("logList"), "itemAtIndex", Q_RETURN_ARG(QQuickItem*, item),
                              Q_ARG(int, index));
    return item;
  }
  QObject* viewModel() { return page->find("logsOverviewViewModel"); }

  QTemporaryDir dir;
  FakeClock clock;
  test::RecordingOpener opener;
  std::shared_ptr<FakeLogRepository> repository = std::make_shared<FakeLogRepository>();
  std::unique_ptr<ProviderContainer> container;
  std::unique_ptr<test::QmlPage> page;
};

TEST_F(LogsPage, ShowsTheNewestEntryAtTheBottomWithLevelAndTime) {
  EXPECT_TRUE(shown("logsLoading"));
  EXPECT_FALSE(shown("logList"));
  deliver({"+0300 2024-05-01 12:00:00 INFO first", "+0300 2024-05-01 12:00:01 WARN second",
           "no level"});
  ASSERT_TRUE(shown("logList"));
  EXPECT_FALSE(shown("logsLoading"));
  auto* list = page->find<QQuickItem>("logList");
  EXPECT_EQ(list->property("count").toInt(), 3);
  ASSERT_TRUE(test::waitUntil([&] { return row(0) && row(1) && row(2); }));
  EXPECT_GT(row(0)->y(), row(1)->y()) << "the newest entry sits below the older ones";
  EXPECT_EQ(row(0)->property("message").toString(), "no level");
  EXPECT_EQ(row(0)->property("level").toString(), "");
  EXPECT_EQ(row(1)->property("level").toString(), "WARN");
  EXPECT_EQ(row(1)->property("time").toString(), "2024-05-01 12:00:01.000");
  EXPECT_EQ(row(1)->property("levelColor").value<QColor>(), QColor(0xFF, 0x98, 0x00));

  // A growing log inserts rows in front instead of rebuilding the list.
  deliver({"+0300 2024-05-01 12:00:00 INFO first", "+0300 2024-05-01 12:00:01 WARN second",
           "no level", "newest"});
  EXPECT_EQ(list->property("count").toInt(), 4);
}

TEST_F(LogsPage, PauseClearFiltersAndFolderFromTheControls) {
  deliver({"TRACE t", "INFO i", "ERROR e"});
  ASSERT_TRUE(page->click("pauseButton"));
  EXPECT_TRUE(viewModel()->property("paused").toBool());
  ASSERT_TRUE(page->find("resumeButton"));
  EXPECT_EQ(page->find("resumeButton")->property("text").toString(), "Resume");
  ASSERT_TRUE(page->click("resumeButton"));
  EXPECT_FALSE(viewModel()->property("paused").toBool());
  EXPECT_EQ(page->find("pauseButton")->property("text").toString(), "Pause");

  // The level choice: "All", then trace, debug, info, warn.
  auto* levels = page->find("levelFilter");
  EXPECT_EQ(levels->property("count").toInt(), 5);
  QMetaObject::invokeMethod(viewModel(), "filterLevel", Q_ARG(int, 3));
  EXPECT_EQ(levels->property("currentIndex").toInt(), 3);
  EXPECT_EQ(page->find("logList")->property("count").toInt(), 2);

  // Typing in the filter field filters 200 ms after the last key.
  auto* field = page->find<QQuickItem>("filterField");
  field->forceActiveFocus();
  const auto type = [&](const char* text) {
    for (const char* c = text; *c; ++c) QTest::keyClick(page->window(), *c);
  };
  type("ERR");
  QTest::keyClick(page->window(), Qt::Key_Backspace);
  type("R");
  clock.advance(std::chrono::milliseconds(200));
  EXPECT_EQ(viewModel()->property("filter").toString(), "ERR");
  EXPECT_EQ(page->find("logList")->property("count").toInt(), 0);
  QTest::keyClick(page->window(), Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(page->window(), Qt::Key_Delete);
  clock.advance(std::chrono::milliseconds(200));
  EXPECT_EQ(page->find("logList")->property("count").toInt(), 2);

  ASSERT_TRUE(page->click("clearButton"));
  ASSERT_TRUE(
      test::waitUntil([&] { return page->find("logList")->property("count").toInt() == 0; }));
  EXPECT_EQ(repository->clears, 1);

  ASSERT_TRUE(page->click("shareButton"));
  ASSERT_TRUE(test::waitUntil([&] { return shown("shareCoreLogsItem"); }));
  ASSERT_TRUE(page->click("shareAppLogsItem"));
  ASSERT_TRUE(test::waitUntil([&] { return !opener.opened.isEmpty(); }));
  EXPECT_EQ(opener.opened, QList<QUrl>{QUrl::fromLocalFile(QDir(dir.path()).absolutePath())});
}

TEST_F(LogsPage, AFailureShowsItsShortText) {
  repository->events.add(
      LogsResult::failure(LogFailure::unexpected(AnyError::of(std::runtime_error("gone")))));
  clock.advance(LogsOverviewNotifier::kThrottle);
  ASSERT_TRUE(shown("logsError"));
  EXPECT_EQ(viewModel()->property("errorText").toString(), "Unexpected Error");
  EXPECT_FALSE(shown("logList"));
}

}  // namespace
}  // namespace velmorin
