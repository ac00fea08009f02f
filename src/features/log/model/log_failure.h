#pragma once

#include "core/model/failure.h"

namespace velmorin {

/// Why the engine log could not be prepared, followed or cleared. One case: unexpected
/// (anything thrown on the way, or the engine service's error text).
class LogFailure : public Failure {
 public:
  static LogFailure unexpected(std::optional<AnyError> error, StackTrace stackTrace = {}) {
    return LogFailure(UnexpectedFailure{std::move(error), std::move(stackTrace)});
  }

  /// "Unexpected Error" (failure.unexpected), no message; the error presenter shows the
  /// wrapped error instead when there is one.
  FailurePair present(const Translations& t) const override;
  const UnexpectedFailure* unexpected() const override { return &unexpected_; }
  /// "LogFailure.unexpected(error: ..., stackTrace: ...)".
  QString toString() const override;

  friend bool operator==(const LogFailure& a, const LogFailure& b) {
    return a.unexpected_ == b.unexpected_;
  }

 private:
  explicit LogFailure(UnexpectedFailure unexpected) : unexpected_(std::move(unexpected)) {}

  UnexpectedFailure unexpected_;
};

}  // namespace velmorin
