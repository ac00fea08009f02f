#pragma once

#include "core/async/clock.h"
#include "core/async/stream.h"
#include "core/async/trailing_throttle.h"

#include <memory>

namespace velmorin {

/// At most one value of `source` per `window`, the newest: the first value after a quiet time
/// opens a window and is held; when the window ends, the latest value received in it is passed
/// on, and the next value opens a new window. Error events and the end pass through at once (a
/// held value is dropped with the end). Listens to `source` only while it has listeners itself.
template <typename T>
Stream<T> throttleLatest(const Stream<T>& source, Millis window, Clock& clock) {
  // Owned by the listening side: when it goes, the pending value goes with it.
  auto throttle = std::make_shared<TrailingThrottle>(window, clock);
  return source.template transform<T>(
      [throttle](StreamController<T>& out, const T& value) {
        throttle->call([out, value]() mutable { out.add(std::move(value)); });
      },
      [](StreamController<T>& out, const AnyError& error, const StackTrace& stackTrace) {
        out.addError(error, stackTrace);
      });
}

}  // namespace velmorin
