// The session's end as Windows tells a windowed program: WM_QUERYENDSESSION, then WM_ENDSESSION,
// to every top-level window. The client's quit signals keep a hidden window of their own for it;
// here the messages are sent to that window as the system would, since the test's Wine session
// cannot be ended under it.
#include "core/platform/quit_signals.h"
#include "support/fake_clock.h"

#include <QStringList>
#include <QTimer>

#include <windows.h>

#include <gtest/gtest.h>

namespace velmorin {
namespace {

BOOL CALLBACK findSessionWindow(HWND window, LPARAM found) {
  wchar_t name[64] = {};
  ::GetClassNameW(window, name, 64);
  if (std::wstring(name) != L"VelmorinVPNSessionEnd") return TRUE;
  *reinterpret_cast<HWND*>(found) = window;
  return FALSE;
}

TEST(WindowsSeamsSessionEnd, TheProxyIsGivenBackAndTheQuitRoadRunsBeforeTheAnswer) {
  FakeClock clock;
  QStringList order;
  QuitSignals signals(
      [&](int signal) {
        order << QStringLiteral("quit %1").arg(signal);
        QTimer::singleShot(0, [&] {
          order << QStringLiteral("road");
          clock.advance(QuitSignals::kSessionEndGrace);
        });
      },
      nullptr, clock);
  signals.setSessionEndStep([&] { order << QStringLiteral("proxy given back"); });
  HWND window = nullptr;
  ::EnumThreadWindows(::GetCurrentThreadId(), findSessionWindow,
                      reinterpret_cast<LPARAM>(&window));
  ASSERT_NE(window, nullptr) << "no window hears the session's end";
  EXPECT_FALSE(::IsWindowVisible(window));

  // May the session end? Yes, and nothing happens yet; a session's end another program refused
  // changes nothing either.
  EXPECT_EQ(::SendMessageW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), TRUE);
  ::SendMessageW(window, WM_ENDSESSION, FALSE, ENDSESSION_LOGOFF);
  EXPECT_TRUE(order.isEmpty());

  // It ends: everything runs before the message is answered.
  ::SendMessageW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
  EXPECT_EQ(order, QStringList({"proxy given back", QStringLiteral("quit %1").arg(CTRL_LOGOFF_EVENT),
                                "road"}));
}

}  // namespace
}  // namespace velmorin
