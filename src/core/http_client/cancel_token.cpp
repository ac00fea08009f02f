#include "core/http_client/cancel_token.h"

#include <map>

namespace velmorin {

struct CancelToken::State {
  bool cancelled = false;
  unsigned long nextId = 0;
  std::map<unsigned long, std::function<void()>> listeners;
};

CancelToken::CancelToken() : state_(std::make_shared<State>()) {}

void CancelToken::cancel() {
  if (state_->cancelled) return;
  state_->cancelled = true;
  auto listeners = std::move(state_->listeners);
  state_->listeners.clear();
  for (auto& [id, fn] : listeners) fn();
}

bool CancelToken::isCancelled() const { return state_->cancelled; }

Subscription CancelToken::onCancel(std::function<void()> fn) const {
  if (state_->cancelled) {
    fn();
    return {};
  }
  const unsigned long id = state_->nextId++;
  state_->listeners.emplace(id, std::move(fn));
  std::weak_ptr<State> weak = state_;
  return Subscription([weak, id] {
    if (auto state = weak.lock()) state->listeners.erase(id);
  });
}

}  // namespace velmorin
