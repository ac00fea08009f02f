#include "bootstrap/entry_routine.h"

#include "core/async/completer.h"
#include "core/preferences/preference_store.h"
#include "support/await_task.h"
#include "support/fake_clock.h"
#include "support/task_probe.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>

namespace velmorin {
namespace {

using namespace std::chrono_literals;

/// Entry steps that record their names in the order they run.
EntrySteps recordingSteps(QStringList& calls, bool schemeThrows) {
  EntrySteps s;
  s.holdFirstFrame = [&calls] { calls << QStringLiteral("hold"); };
  s.registerUrlScheme = [&calls, schemeThrows]() -> QCoro::Task<> {
    return [](QStringList* log, bool fail) -> QCoro::Task<> {
      *log << QStringLiteral("scheme");
      if (fail) throw std::runtime_error("no desktop database");
      co_return;
    }(&calls, schemeThrows);
  };
  s.preInitLogging = [&calls] { calls << QStringLiteral("preInit"); };
  s.installAuthStorage = [&calls]() -> QCoro::Task<> {
    return [](QStringList* log) -> QCoro::Task<> {
      *log << QStringLiteral("authStorage");
      co_return;
    }(&calls);
  };
  s.routeErrors = [&calls] { calls << QStringLiteral("routeErrors"); };
  s.loadThemeMode = [&calls]() -> QCoro::Task<AppThemeMode> {
    return [](QStringList* log) -> QCoro::Task<AppThemeMode> {
      *log << QStringLiteral("theme");
      co_return AppThemeMode::black;
    }(&calls);
  };
  s.initBootTranslations = [&calls]() -> QCoro::Task<> {
    return [](QStringList* log) -> QCoro::Task<> {
      *log << QStringLiteral("translations");
      co_return;
    }(&calls);
  };
  s.showGate = [&calls](AppThemeMode mode, std::function<void()> firstFrameBuilt) {
    calls << QStringLiteral("gate ") + appThemeModeName(mode);
    QMetaObject::invokeMethod(
        qApp, [firstFrameBuilt] { firstFrameBuilt(); }, Qt::QueuedConnection);
  };
  s.releaseFirstFrame = [&calls] { calls << QStringLiteral("release"); };
  return s;
}

TEST(BootStepsEntry, RunsInStrictOrderAndReleasesTheFrameOnlyAfterTheGatesFirstFrame) {
  for (const bool schemeThrows : {false, true}) {
    SCOPED_TRACE(schemeThrows ? "registration throws" : "registration works");
    QStringList calls;
    test::await(lazyBootstrap(recordingSteps(calls, schemeThrows)));
    const QStringList shown{QStringLiteral("hold"),         QStringLiteral("scheme"),
                            QStringLiteral("preInit"),      QStringLiteral("authStorage"),
                            QStringLiteral("routeErrors"),  QStringLiteral("theme"),
                            QStringLiteral("translations"), QStringLiteral("gate black")};
    EXPECT_EQ(calls, shown);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(calls, shown + QStringList{QStringLiteral("release")});
  }
}

QCoro::Task<std::shared_ptr<PreferenceStore>> storeWith(QString folder,
                                                        std::optional<QString> mode) {
  auto store = co_await PreferenceStore::load(folder);
  if (mode) co_await store->setString(QStringLiteral("theme_mode"), *mode);
  co_return store;
}

TEST(BootStepsEntry, SavedThemeModeFallsBackToDark) {
  const struct {
    std::optional<QString> stored;
    AppThemeMode expected;
  } cases[] = {{std::nullopt, AppThemeMode::dark},
               {QStringLiteral("black"), AppThemeMode::black},
               {QStringLiteral("light"), AppThemeMode::light},
               {QStringLiteral("system"), AppThemeMode::system},
               {QStringLiteral("sepia"), AppThemeMode::dark}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored.value_or(QStringLiteral("(none)")).toStdString());
    QTemporaryDir dir;
    auto store = test::await(storeWith(dir.path(), c.stored));
    FakeClock clock;
    const AppThemeMode mode = test::await(loadSavedThemeMode(
        [store]() -> QCoro::Task<std::shared_ptr<PreferenceStore>> {
          return [](std::shared_ptr<PreferenceStore> s)
                     -> QCoro::Task<std::shared_ptr<PreferenceStore>> { co_return s; }(store);
        },
        clock));
    EXPECT_EQ(mode, c.expected);
  }

  FakeClock clock;
  const AppThemeMode failed = test::await(loadSavedThemeMode(
      []() -> QCoro::Task<std::shared_ptr<PreferenceStore>> {
        return []() -> QCoro::Task<std::shared_ptr<PreferenceStore>> {
          throw PreferenceStoreError("not a preference file");
          co_return std::shared_ptr<PreferenceStore>();
        }();
      },
      clock));
  EXPECT_EQ(failed, AppThemeMode::dark);
}

TEST(BootStepsEntry, SlowStoreGivesDarkAfterThreeSeconds) {
  FakeClock clock;
  Completer<std::shared_ptr<PreferenceStore>> never;
  test::TaskProbe<AppThemeMode> probe(
      loadSavedThemeMode([never] { return never.future(); }, clock));
  clock.advance(kThemeStoreLimit - 1ms);
  QCoreApplication::sendPostedEvents();
  EXPECT_FALSE(probe.done());
  clock.advance(1ms);
  QCoreApplication::sendPostedEvents();
  ASSERT_TRUE(probe.done());
  EXPECT_EQ(probe.value(), AppThemeMode::dark);
}

}  // namespace
}  // namespace velmorin
