#pragma once

#include "core/async/subscription.h"

#include <functional>
#include <memory>

namespace velmorin {

/// Cancels a request from outside. Copies share one state; a default token is simply never
/// cancelled.
class CancelToken {
 public:
  CancelToken();

  void cancel();
  bool isCancelled() const;

  /// Calls `fn` once when the token is cancelled (at once when it already is), as long as the
  /// returned subscription is kept.
  Subscription onCancel(std::function<void()> fn) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace velmorin
