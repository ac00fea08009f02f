#include "features/desktop/notifier/window_notifier.h"

#include "core/async/timeout.h"
#include "core/preferences/preferences.h"
#include "desktop_test_support.h"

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

// A second start of the client: the window comes forward with the size the user gave it.
TEST_F(DesktopWindowControl, RaiseBringsTheWindowForwardAsItIs) {
  setUpWindow();
  window->minimized = true;
  notifier().raise();
  EXPECT_EQ(window->calls, QStringList({"restore", "show", "focus"}));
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

// The desktop's proxy and the temporary files are given back before the engine's stop, whose
// wait alone the limit cuts.
TEST_F(DesktopWindowControl, QuitWaitsAtMostTwoSecondsForAStuckDisconnect) {
  connection->mode = FakeConnectionControl::Disconnect::hangs;
  setUpWindow();
  auto quitting = notifier().quit();
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(connection->steps, QStringList({"give back", "disconnect"}));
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

}  // namespace
}  // namespace velmorin::desktop_test
