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

// Runs on a thread of the system's: the event goes to the event loop, never runs here.
BOOL WINAPI onConsoleEvent(DWORD event) {
  // The road is under way and an event came again: as without a handler.
  if (quitRunning.load()) return FALSE;
  const std::lock_guard lock(ownerMutex);
  if (!owner || !deliverTo) return FALSE;
  auto* deliver = deliverTo;
  const int signal = static_cast<int>(event);
  QMetaObject::invokeMethod(
      owner.data(), [deliver, signal] { (*deliver)(signal); }, Qt::QueuedConnection);
  return TRUE;
}

class ConsoleSource final : public QuitSignals::Source {
 public:
  ConsoleSource(QuitSignals* quitSignals, std::function<void(int)> deliver)
      : deliver_(std::move(deliver)) {
    {
      const std::lock_guard lock(ownerMutex);
      owner = quitSignals;
      deliverTo = &deliver_;
    }
    quitRunning.store(false);
    ::SetConsoleCtrlHandler(onConsoleEvent, TRUE);
  }

  ~ConsoleSource() override {
    ::SetConsoleCtrlHandler(onConsoleEvent, FALSE);
    const std::lock_guard lock(ownerMutex);
    owner = nullptr;
    deliverTo = nullptr;
  }

  ConsoleSource(const ConsoleSource&) = delete;
  ConsoleSource& operator=(const ConsoleSource&) = delete;

  void setQuitRunning() override { quitRunning.store(true); }

 private:
  std::function<void(int)> deliver_;
};

}  // namespace

std::span<const int> QuitSignals::handled() { return kQuitEvents; }

std::unique_ptr<QuitSignals::Source> makeQuitSignalSource(QuitSignals* owner,
                                                          std::function<void(int)> deliver) {
  return std::make_unique<ConsoleSource>(owner, std::move(deliver));
}

}  // namespace velmorin
