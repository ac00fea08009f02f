#include "support/fake_clock.h"

#include <QCoreApplication>

#include <algorithm>
#include <map>

namespace velmorin {

struct FakeClock::State {
  struct Entry {
    Millis interval{0};
    bool repeat = false;
    std::function<void()> fn;
  };
  Millis elapsed{0};
  QDateTime start;
  quint64 nextId = 0;
  // Keyed by (due time, creation order) so that timers due together fire in the order made.
  std::map<std::pair<Millis, quint64>, std::shared_ptr<Entry>> timers;
};

namespace {

class FakeTimerImpl final : public TimerHandle::Impl {
 public:
  FakeTimerImpl(std::weak_ptr<FakeClock::State> state, std::weak_ptr<void> entry)
      : state_(std::move(state)), entry_(std::move(entry)) {}
  void cancel() override;
  bool isActive() const override;

 private:
  std::weak_ptr<FakeClock::State> state_;
  std::weak_ptr<void> entry_;
};

}  // namespace

FakeClock::FakeClock(QDateTime start) : state_(std::make_shared<State>()) {
  state_->start = std::move(start);
}

FakeClock::~FakeClock() {
  // A timer dropped unfired ends its sleeper's wait (AbandonedError); the code that runs on may
  // start timers here again, which go the same way. Taken out of the table first, so that new
  // ones never meet a table being destroyed; code that keeps starting timers is cut off.
  for (int round = 0; round < 100 && !state_->timers.empty(); ++round) {
    auto dropped = std::move(state_->timers);
    state_->timers.clear();
    dropped.clear();
  }
}

std::chrono::steady_clock::time_point FakeClock::now() const {
  return std::chrono::steady_clock::time_point(state_->elapsed);
}

QDateTime FakeClock::currentDateTime() const {
  return state_->start.addMSecs(state_->elapsed.count());
}

static TimerHandle addFakeTimer(const std::shared_ptr<FakeClock::State>& s, Millis delay,
                                bool repeat, std::function<void()> fn) {
  auto entry = std::make_shared<FakeClock::State::Entry>();
  entry->interval = std::max(delay, Millis(repeat ? 1 : 0));
  entry->repeat = repeat;
  entry->fn = std::move(fn);
  s->timers.emplace(std::make_pair(s->elapsed + entry->interval, s->nextId++), entry);
  return TimerHandle(std::make_unique<FakeTimerImpl>(s, entry));
}

TimerHandle FakeClock::singleShot(Millis delay, std::function<void()> fn) {
  return addFakeTimer(state_, delay, false, std::move(fn));
}

TimerHandle FakeClock::periodic(Millis interval, std::function<void()> fn) {
  return addFakeTimer(state_, interval, true, std::move(fn));
}

void FakeClock::advance(Millis d) {
  const Millis end = state_->elapsed + d;
  QCoreApplication::sendPostedEvents();
  while (!state_->timers.empty() && state_->timers.begin()->first.first <= end) {
    auto it = state_->timers.begin();
    auto entry = it->second;
    state_->elapsed = std::max(state_->elapsed, it->first.first);
    state_->timers.erase(it);
    if (entry->repeat)
      state_->timers.emplace(std::make_pair(state_->elapsed + entry->interval, state_->nextId++),
                             entry);
    auto fn = entry->fn;  // the callback may cancel its own timer
    fn();
    QCoreApplication::sendPostedEvents();
  }
  state_->elapsed = end;
}

int FakeClock::pendingTimers() const { return static_cast<int>(state_->timers.size()); }

void FakeTimerImpl::cancel() {
  auto s = state_.lock();
  auto e = entry_.lock();
  if (!s || !e) return;
  for (auto it = s->timers.begin(); it != s->timers.end(); ++it) {
    if (it->second == e) {
      s->timers.erase(it);
      break;
    }
  }
}

bool FakeTimerImpl::isActive() const {
  auto s = state_.lock();
  auto e = entry_.lock();
  if (!s || !e) return false;
  for (const auto& [key, entry] : s->timers)
    if (entry == e) return true;
  return false;
}

}  // namespace velmorin
