#pragma once

#include "core/model/failure.h"

#include <optional>
#include <stdexcept>
#include <utility>

namespace velmorin {

/// Thrown by AsyncValue::requireValue() while there is neither a value nor an error.
class NoValueError : public std::logic_error {
 public:
  NoValueError() : std::logic_error("requireValue() on an AsyncValue that has no value yet") {}
};

/// The state of something asynchronous: loading, data or error (with its stack trace).
/// A loading or error value can carry the previous value (and a loading value the previous
/// error), so that a view keeps showing the last data while it refreshes:
///   - refreshing: loading again after data or an error, started by invalidation or a watched
///     provider's change of an async notifier (`isRefreshing()`);
///   - reloading: the same, but flagged by copyWithPrevious(prev, false) (`isReloading()`).
/// Equality is structural (errors compare by identity of the thrown object).
template <typename T>
class AsyncValue {
 public:
  enum class Kind { Loading, Data, Error };

  /// Loading without any previous value.
  AsyncValue() = default;
  static AsyncValue loading() { return {}; }
  static AsyncValue data(T value) {
    AsyncValue v;
    v.kind_ = Kind::Data;
    v.value_.emplace(std::move(value));
    return v;
  }
  static AsyncValue error(AnyError error, StackTrace stackTrace = {}) {
    AsyncValue v;
    v.kind_ = Kind::Error;
    v.error_.emplace(std::move(error));
    v.stackTrace_ = std::move(stackTrace);
    return v;
  }
  /// The error being handled, inside a catch block.
  static AsyncValue currentError() { return error(AnyError::current(), StackTrace::current()); }

  Kind kind() const { return kind_; }
  /// True while loading, also when a previous value or error is carried.
  bool isLoading() const { return kind_ == Kind::Loading; }
  bool hasValue() const { return value_.has_value(); }
  bool hasError() const { return error_.has_value(); }
  /// Loading again after a value or an error (not a reload).
  bool isRefreshing() const { return isLoading() && (hasValue() || hasError()) && !reloading_; }
  bool isReloading() const { return isLoading() && reloading_; }

  /// The current or carried value, or nullptr.
  const T* valueOrNull() const { return value_ ? &*value_ : nullptr; }
  T valueOr(T fallback) const { return value_ ? *value_ : std::move(fallback); }
  /// The value; rethrows the error when there is one and no value; NoValueError while loading.
  const T& requireValue() const {
    if (value_) return *value_;
    if (error_) error_->rethrow();
    throw NoValueError();
  }
  /// The error (current or carried) or nullptr.
  const AnyError* errorOrNull() const { return error_ ? &*error_ : nullptr; }
  const StackTrace& stackTrace() const { return stackTrace_; }

  /// This value with the value (and error) of `previous` carried along: a loading value keeps
  /// both, an error keeps the previous value, data is unchanged. `isRefresh` false marks the
  /// loading as a reload.
  AsyncValue copyWithPrevious(const AsyncValue& previous, bool isRefresh = true) const {
    AsyncValue v = *this;
    switch (kind_) {
      case Kind::Loading:
        if (!previous.value_ && !previous.error_) return v;
        v.value_ = previous.value_;
        v.error_ = previous.error_;
        v.stackTrace_ = previous.stackTrace_;
        v.reloading_ = !isRefresh;
        return v;
      case Kind::Error:
        if (!v.value_) v.value_ = previous.value_;
        return v;
      case Kind::Data:
        return v;
    }
    return v;
  }

  /// Calls one of the three handlers and returns what it returns. While refreshing with a value
  /// or an error, the value or error is shown instead of loading (skipLoadingOnRefresh); while
  /// reloading, loading is shown unless skipLoadingOnReload.
  template <typename OnData, typename OnError, typename OnLoading>
  auto when(OnData&& onData, OnError&& onError, OnLoading&& onLoading,
            bool skipLoadingOnRefresh = true, bool skipLoadingOnReload = false) const {
    if (isLoading()) {
      const bool skip =
          (hasValue() || hasError()) && (reloading_ ? skipLoadingOnReload : skipLoadingOnRefresh);
      if (!skip) return onLoading();
    }
    if (error_) return onError(*error_, stackTrace_);
    return onData(*value_);
  }

  friend bool operator==(const AsyncValue& a, const AsyncValue& b) {
    return a.kind_ == b.kind_ && a.reloading_ == b.reloading_ && a.value_ == b.value_ &&
           a.error_ == b.error_ && a.stackTrace_ == b.stackTrace_;
  }

 private:
  Kind kind_ = Kind::Loading;
  bool reloading_ = false;
  std::optional<T> value_;
  std::optional<AnyError> error_;
  StackTrace stackTrace_;
};

}  // namespace velmorin
