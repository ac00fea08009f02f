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

}  // namespace velmorin
