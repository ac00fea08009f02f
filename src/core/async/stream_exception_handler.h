#pragma once

#include "core/async/stream.h"
#include "core/model/result.h"

#include <type_traits>

namespace velmorin {

/// Turns a stream of values into a stream of results that never carries an error event.
struct StreamExceptionHandler {
  /// Every value v becomes the successful result v; every error event (e, s) becomes a value
  /// event holding `errorMapper(e, s)` as the failure. Ends when `stream` ends. An error thrown
  /// by the mapper is not caught.
  ///
  ///   auto logs = StreamExceptionHandler::handleExceptions(service.watchLogs(),
  ///       [](const AnyError& e, const StackTrace& s) { return LogFailure::unexpected(e, s); });
  template <
      typename T, typename Mapper,
      typename F = std::decay_t<std::invoke_result_t<Mapper, const AnyError&, const StackTrace&>>>
  static Stream<Result<F, T>> handleExceptions(const Stream<T>& stream, Mapper errorMapper) {
    using R = Result<F, T>;
    return stream.template transform<R>(
        [](StreamController<R>& out, const T& v) { out.add(R::success(v)); },
        [errorMapper](StreamController<R>& out, const AnyError& e, const StackTrace& s) {
          out.add(R::failure(errorMapper(e, s)));
        });
  }
};

}  // namespace velmorin
