#pragma once

#include "core/async/clock.h"
#include "core/async/stream.h"

#include <memory>
#include <optional>
#include <utility>

namespace velmorin {

/// At most one value of `source` per `window`, the newest: the first value after a quiet time
/// opens a window and is held; when the window ends, the latest value received in it is passed
/// on, and the next value opens a new window. Error events and the end pass through at once (a
/// held value is dropped with the end). Listens to `source` only while it has listeners itself.
template <typename T>
Stream<T> throttleLatest(const Stream<T>& source, Millis window, Clock& clock) {
  struct Window {
    TimerHandle timer;
    std::optional<T> held;
    // Set only while a value is held, so that the output lives until the window ends.
    std::optional<StreamController<T>> out;
  };
  auto state = std::make_shared<Window>();
  Clock* timers = &clock;
  return source.template transform<T>(
      [state, window, timers](StreamController<T>& out, const T& value) {
        const bool opens = !state->held.has_value();
        state->held = value;
        if (!opens) return;
        state->out = out;
        std::weak_ptr<Window> weak = state;
        state->timer = timers->singleShot(window, [weak] {
          auto self = weak.lock();
          if (!self) return;
          std::optional<T> latest = std::exchange(self->held, std::nullopt);
          std::optional<StreamController<T>> target = std::exchange(self->out, std::nullopt);
          if (latest && target) target->add(std::move(*latest));
        });
      },
      [](StreamController<T>& out, const AnyError& error, const StackTrace& stackTrace) {
        out.addError(error, stackTrace);
      });
}

}  // namespace velmorin
