// The session's end as Windows tells a windowed program: WM_QUERYENDSESSION, then WM_ENDSESSION,
// to every top-level window. The client's quit signals keep a hidden window of their own for it;
// here the messages are sent to that window as the system would, since the test's Wine session
// cannot be ended under it.
#include "support/quit_road_probe.h"

#include <windows.h>

#include <string>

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
  test::QuitRoadProbe probe;
  HWND window = nullptr;
  ::EnumThreadWindows(::GetCurrentThreadId(), findSessionWindow, reinterpret_cast<LPARAM>(&window));
  ASSERT_NE(window, nullptr) << "no window hears the session's end";
  EXPECT_FALSE(::IsWindowVisible(window));

  // May the session end? Yes, and nothing happens yet; a session's end another program refused
  // changes nothing either.
  EXPECT_EQ(::SendMessageW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), TRUE);
  ::SendMessageW(window, WM_ENDSESSION, FALSE, ENDSESSION_LOGOFF);
  EXPECT_TRUE(probe.order.isEmpty());

  // It ends: everything runs before the message is answered.
  ::SendMessageW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
  EXPECT_EQ(probe.order, QStringList({"proxy given back",
                                      QStringLiteral("quit %1").arg(CTRL_LOGOFF_EVENT), "road"}));
}

}  // namespace
}  // namespace velmorin
