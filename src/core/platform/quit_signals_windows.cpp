#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include <windows.h>

#include <array>
#include <atomic>
#include <mutex>

#include "core/platform/quit_signals.h"

namespace velmorin {

namespace {

constexpr std::array<int, 5> kQuitEvents = {CTRL_C_EVENT, CTRL_BREAK_EVENT, CTRL_CLOSE_EVENT,
                                            CTRL_LOGOFF_EVENT, CTRL_SHUTDOWN_EVENT};

std::mutex ownerMutex;
QPointer<QuitSignals> owner;                    // guarded by ownerMutex
std::function<void(int)>* deliverTo = nullptr;  // guarded by ownerMutex
std::atomic<bool> quitRunning{false};

// Windows ends the process as soon as the handler returns from these: the handler waits until
// the event loop has run the session's end.
bool endsTheProcess(DWORD event) {
  return event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT;
}

// Runs on a thread of the system's: the event goes to the event loop, never runs here.
BOOL WINAPI onConsoleEvent(DWORD event) {
  const int signal = static_cast<int>(event);
  if (endsTheProcess(event)) {
    QPointer<QuitSignals> target;
    {
      const std::lock_guard lock(ownerMutex);
      target = owner;
    }
    if (!target) return FALSE;
    // Returns when the event loop has run it, or at once when the owner is gone by then.
    QMetaObject::invokeMethod(
        target.data(),
        [target, signal] {
          if (target) target->endSession(signal);
        },
        Qt::BlockingQueuedConnection);
    return TRUE;
  }
  // The road is under way and an event came again: as without a handler.
  if (quitRunning.load()) return FALSE;
  const std::lock_guard lock(ownerMutex);
  if (!owner || !deliverTo) return FALSE;
  auto* deliver = deliverTo;
  QMetaObject::invokeMethod(
      owner.data(), [deliver, signal] { (*deliver)(signal); }, Qt::QueuedConnection);
  return TRUE;
}

// The session's end for a windowed program: Windows sends every top-level window, hidden ones
// too, WM_QUERYENDSESSION (may it end? yes) and then WM_ENDSESSION (it ends once the answer
// returns; wParam FALSE when another program refused it). An answer of TRUE, never a refusal.
bool answerSessionEnd(QuitSignals* owner, UINT message, WPARAM wParam, LPARAM lParam,
                      LRESULT* result) {
  if (message == WM_QUERYENDSESSION) {
    *result = TRUE;
    return true;
  }
  if (message != WM_ENDSESSION) return false;
  if (wParam && owner)
    owner->endSession((lParam & ENDSESSION_LOGOFF) ? CTRL_LOGOFF_EVENT : CTRL_SHUTDOWN_EVENT);
  *result = 0;
  return true;
}

// The client's own windows: the filter sees their messages before Qt, whose own handling of the
// session's end would end the event loop before the proxy is given back.
class SessionEndFilter final : public QAbstractNativeEventFilter {
 public:
  explicit SessionEndFilter(QuitSignals* owner) : owner_(owner) {}

  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override {
    if (eventType != "windows_generic_MSG") return false;
    const MSG* msg = static_cast<const MSG*>(message);
    LRESULT answer = 0;
    if (!answerSessionEnd(owner_.data(), msg->message, msg->wParam, msg->lParam, &answer))
      return false;
    *result = answer;
    return true;
  }

 private:
  QPointer<QuitSignals> owner_;
};

// A hidden top-level window of its own, so that the session's end is heard whatever windows the
// client has (none yet during start-up, or only hidden ones).
const wchar_t kWindowClass[] = L"VelmorinVPNSessionEnd";

LRESULT CALLBACK sessionWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* owner = reinterpret_cast<QuitSignals*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  LRESULT result = 0;
  if (answerSessionEnd(owner, message, wParam, lParam, &result)) return result;
  return ::DefWindowProcW(window, message, wParam, lParam);
}

HWND createSessionWindow(QuitSignals* owner) {
  const HINSTANCE instance = ::GetModuleHandleW(nullptr);
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = sessionWindowProc;
  windowClass.hInstance = instance;
  windowClass.lpszClassName = kWindowClass;
  ::RegisterClassW(&windowClass);  // fails harmlessly when registered already
  HWND window = ::CreateWindowExW(0, kWindowClass, L"", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr,
                                  instance, nullptr);
  if (window) ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(owner));
  return window;
}

class WindowsSource final : public QuitSignals::Source {
 public:
  WindowsSource(QuitSignals* quitSignals, std::function<void(int)> deliver)
      : deliver_(std::move(deliver)),
        filter_(quitSignals),
        window_(createSessionWindow(quitSignals)) {
    {
      const std::lock_guard lock(ownerMutex);
      owner = quitSignals;
      deliverTo = &deliver_;
    }
    quitRunning.store(false);
    ::SetConsoleCtrlHandler(onConsoleEvent, TRUE);
    if (auto* app = QCoreApplication::instance()) app->installNativeEventFilter(&filter_);
  }

  ~WindowsSource() override {
    if (window_) ::DestroyWindow(window_);
    if (auto* app = QCoreApplication::instance()) app->removeNativeEventFilter(&filter_);
    ::SetConsoleCtrlHandler(onConsoleEvent, FALSE);
    const std::lock_guard lock(ownerMutex);
    owner = nullptr;
    deliverTo = nullptr;
  }

  WindowsSource(const WindowsSource&) = delete;
  WindowsSource& operator=(const WindowsSource&) = delete;

  void setQuitRunning() override { quitRunning.store(true); }

 private:
  std::function<void(int)> deliver_;
  SessionEndFilter filter_;
  HWND window_ = nullptr;
};

}  // namespace

std::span<const int> QuitSignals::handled() { return kQuitEvents; }

std::unique_ptr<QuitSignals::Source> makeQuitSignalSource(QuitSignals* owner,
                                                          std::function<void(int)> deliver) {
  return std::make_unique<WindowsSource>(owner, std::move(deliver));
}

}  // namespace velmorin
