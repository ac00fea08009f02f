#include "core/async/trailing_throttle.h"

#include <utility>

namespace velmorin {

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
