#include "core/async/clock.h"

#include <QTimer>

namespace velmorin {

namespace {

class QtTimerImpl final : public TimerHandle::Impl {
 public:
  QtTimerImpl(Millis delay, bool repeat, std::function<void()> fn) {
    timer_.setSingleShot(!repeat);
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, &timer_, std::move(fn));
    timer_.start(delay);
  }
  void cancel() override { timer_.stop(); }
  bool isActive() const override { return timer_.isActive(); }

 private:
  QTimer timer_;
};

class SystemClock final : public Clock {
 public:
  std::chrono::steady_clock::time_point now() const override {
    return std::chrono::steady_clock::now();
  }
  QDateTime currentDateTime() const override { return QDateTime::currentDateTime(); }
  TimerHandle singleShot(Millis delay, std::function<void()> fn) override {
    return TimerHandle(std::make_unique<QtTimerImpl>(delay, false, std::move(fn)));
  }
  TimerHandle periodic(Millis interval, std::function<void()> fn) override {
    return TimerHandle(std::make_unique<QtTimerImpl>(interval, true, std::move(fn)));
  }
};

}  // namespace

Clock& Clock::system() {
  static SystemClock clock;
  return clock;
}

}  // namespace velmorin
