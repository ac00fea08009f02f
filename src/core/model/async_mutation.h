#pragma once

#include "core/model/failure.h"

namespace velmorin {

/// State of a one-shot asynchronous user action: idle, in progress, success, or failed with
/// the error and its stack trace. Equality is structural; a failure's error compares by
/// identity of the thrown object.
class AsyncMutation {
 public:
  enum class Kind { idle, inProgress, success, fail };

  struct Fail {
    AnyError error;
    StackTrace stackTrace;
    friend bool operator==(const Fail&, const Fail&) = default;
  };

  static AsyncMutation idle() { return AsyncMutation(Kind::idle); }
  static AsyncMutation inProgress() { return AsyncMutation(Kind::inProgress); }
  static AsyncMutation success() { return AsyncMutation(Kind::success); }
  static AsyncMutation fail(AnyError error, StackTrace stackTrace) {
    AsyncMutation m(Kind::fail);
    m.fail_ = Fail{std::move(error), std::move(stackTrace)};
    return m;
  }

  Kind kind() const { return kind_; }
  bool isIdle() const { return kind_ == Kind::idle; }
  bool isInProgress() const { return kind_ == Kind::inProgress; }
  bool isSuccess() const { return kind_ == Kind::success; }
  bool isFail() const { return kind_ == Kind::fail; }
  /// The error and stack trace of the fail case, else nullptr.
  const Fail* failure() const { return isFail() ? &fail_ : nullptr; }

  /// "AsyncMutation.idle()", ... "AsyncMutation.fail(error: <error>, stackTrace: <trace>)".
  QString toString() const;

  friend bool operator==(const AsyncMutation&, const AsyncMutation&) = default;

 private:
  explicit AsyncMutation(Kind kind) : kind_(kind) {}

  Kind kind_;
  Fail fail_;  // empty unless kind_ is fail
};

}  // namespace velmorin
