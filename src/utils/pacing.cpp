#include "utils/pacing.h"

namespace velmorin {

void CallbackDebouncer::call(std::function<void()> callback) {
  pending_ = clock_.singleShot(kDelay, std::move(callback));
}

void Throttler::call(const std::function<void()>& callback) {
  const auto now = clock_.now();
  if (last_ && now - *last_ <= kWindow) return;
  callback();
  last_ = now;
}

void TrailingThrottle::call(std::function<void()> action) {
  newest_ = std::move(action);
  if (windowEnd_.isActive()) return;
  windowEnd_ = clock_.singleShot(window_, [this] {
    // The action may call again (and open the next window) or destroy this throttle.
    std::exchange(newest_, nullptr)();
  });
}

void TrailingThrottle::cancel() {
  windowEnd_.cancel();
  newest_ = nullptr;
}

}  // namespace velmorin
