#include "features/desktop/notifier/window_notifier.h"

#include "core/preferences/preferences.h"
#include "core/async/timeout.h"
#include "desktop_test_support.h"
#include "support/qml_page.h"

#include <QQuickWindow>
#include <QTemporaryDir>

using namespace std::chrono_literals;

namespace velmorin::desktop_test {
namespace {

class DesktopWindowControl : public DesktopFixture {
 protected:
  WindowNotifier& notifier() { return container->notifier(windowNotifierProvider); }
  void setUpWindow() {
    run(container->future(windowNotifierProvider));
    window->calls.clear();
  }
  void setQuitOnClose(bool quit) {
    ASSERT_TRUE(run(container->notifier(Preferences::quitOnClose).update(quit)));
  }
};

TEST_F(DesktopWindowControl, SetUpGivesMinimumThenStartSize) {
  run(container->future(windowNotifierProvider));
  EXPECT_EQ(window->calls, QStringList({"setMinimumSize 368x568", "setSize 868x668"}));
}

TEST_F(DesktopWindowControl, OpenRestoresOnlyAMinimisedWindowAndResetsItsSize) {
  setUpWindow();
  run(notifier().open());
  EXPECT_EQ(window->calls, QStringList({"show", "focus", "setSize 868x669", "setSize 868x668"}));

  window->calls.clear();
  window->minimized = true;
  run(notifier().open());
  EXPECT_EQ(window->calls,
            QStringList({"restore", "show", "focus", "setSize 868x669", "setSize 868x668"}));
}

// The close button: quits (disconnect, tray icon removed, window destroyed) or hides to the tray.
TEST_F(DesktopWindowControl, CloseRequestQuitsOrHidesByPreference) {
  struct Case {
    std::optional<bool> quitOnClose;
    QStringList windowCalls;
    QStringList trayCalls;
    int disconnects;
  };
  const Case cases[] = {
      {std::nullopt, {"destroy"}, {"destroy"}, 1},
      {true, {"destroy"}, {"destroy"}, 1},
      {false, {"hide"}, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.quitOnClose ? (*c.quitOnClose ? "true" : "false") : "absent");
    TearDown();
    window = std::make_shared<FakeDesktopWindow>();
    tray = std::make_shared<FakeSystemTray>();
    connection = std::make_shared<FakeConnectionControl>();
    SetUp();
    if (c.quitOnClose) setQuitOnClose(*c.quitOnClose);
    setUpWindow();
    run(notifier().handleCloseRequest());
    EXPECT_EQ(window->calls, c.windowCalls);
    EXPECT_EQ(tray->calls, c.trayCalls);
    EXPECT_EQ(connection->disconnects, c.disconnects);
  }
}

TEST_F(DesktopWindowControl, QuitWaitsAtMostTwoSecondsForAStuckDisconnect) {
  connection->mode = FakeConnectionControl::Disconnect::hangs;
  setUpWindow();
  auto quitting = notifier().quit();
  QCoreApplication::sendPostedEvents();
  clock.advance(1999ms);
  EXPECT_TRUE(window->calls.isEmpty());
  EXPECT_TRUE(tray->calls.isEmpty());

  clock.advance(1ms);
  run(std::move(quitting));
  EXPECT_EQ(tray->calls, QStringList({"destroy"}));
  EXPECT_EQ(window->calls, QStringList({"destroy"}));
  const LogRecord* warning = find(QStringLiteral("WindowNotifier"), LogSeverity::Warning,
                                  QStringLiteral("error disconnecting on quit"));
  ASSERT_NE(warning, nullptr);
  EXPECT_NE(warning->error.as<TimeoutError>(), nullptr);
  connection->stuck.complete();  // the engine answers at last; nobody waits any more
}

TEST_F(DesktopWindowControl, AFailingDisconnectIsLoggedAndQuittingGoesOn) {
  connection->mode = FakeConnectionControl::Disconnect::fails;
  setUpWindow();
  run(notifier().quit());
  EXPECT_NE(find(QStringLiteral("WindowNotifier"), LogSeverity::Warning,
                 QStringLiteral("error disconnecting on quit")),
            nullptr);
  EXPECT_EQ(window->calls, QStringList({"destroy"}));
}

TEST_F(DesktopWindowControl, BindingInterceptsCloseUntilItGoes) {
  setQuitOnClose(false);
  {
    WindowBinding binding(*container);
    EXPECT_TRUE(window->preventClose);
    ASSERT_TRUE(window->closeHandler);
    // The binding keeps the holder, so its set-up runs without anybody reading it.
    QCoreApplication::processEvents();
    EXPECT_TRUE(window->calls.contains("setSize 868x668"));
    window->closeHandler();
    QCoreApplication::processEvents();
    EXPECT_EQ(window->calls.last(), "hide");
  }
  EXPECT_FALSE(window->closeHandler);
}

// The real window control on a QML window: the close button no longer closes it, and with
// "quit_on_close" off the window is hidden.
TEST_F(DesktopWindowControl, WrapperMakesTheCloseButtonHideTheWindow) {
  // A container of its own, with the real window control in place of the fixture's fake.
  const QString folder = dir.path();
  ProviderContainer real({sharedPreferencesProvider.overrideWith([folder](Ref) { return loadSharedPreferences(folder); }),
                          systemTrayPlatformProvider.overrideWithValue(tray),
                          connectionControlProvider.overrideWithValue(connection)});
  run(real.future(sharedPreferencesProvider));
  ASSERT_TRUE(run(real.notifier(Preferences::quitOnClose).update(false)));

  QTemporaryDir qmlDir;
  const QString file = qmlDir.filePath(QStringLiteral("Wrapped.qml"));
  {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("import QtQuick\nimport Velmorin\nWindowWrapper { objectName: \"wrapper\" }\n");
  }
  test::QmlPage page(real, QUrl::fromLocalFile(file).toString());
  ASSERT_TRUE(page.isLoaded());
  QQuickWindow* w = page.window();
  run(real.future(windowNotifierProvider));
  EXPECT_EQ(w->minimumSize(), QSize(368, 568));
  EXPECT_EQ(w->size(), QSize(868, 668));

  w->show();
  w->close();
  EXPECT_FALSE(w->isVisible());
  EXPECT_NE(w->handle(), nullptr);  // hidden, not closed for good
  run(real.notifier(windowNotifierProvider).open());
  EXPECT_TRUE(w->isVisible());
  page.close();
  QStringList warnings = page.warnings();
  warnings.removeAll(QStringLiteral("This plugin does not support raise()"));  // offscreen only
  EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
}

}  // namespace
}  // namespace velmorin::desktop_test
