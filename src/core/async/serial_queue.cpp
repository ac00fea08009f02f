#include "core/async/serial_queue.h"

namespace velmorin {

QCoro::Task<SerialQueue::Lock> SerialQueue::acquire(std::shared_ptr<State> s) {
  VELMORIN_ASSERT_UI_THREAD();
  if (!s->busy) {
    s->busy = true;
    co_return Lock(s);
  }
  Completer<> turn;
  s->waiting.push_back(turn);
  co_await turn.future();
  co_return Lock(s);  // the releasing holder handed the turn over: still busy
}

void SerialQueue::Lock::release() {
  auto s = std::exchange(s_, nullptr);
  if (!s) return;
  if (s->waiting.empty()) {
    s->busy = false;
    return;
  }
  Completer<> next = std::move(s->waiting.front());
  s->waiting.pop_front();
  next.complete();
}

}  // namespace velmorin
