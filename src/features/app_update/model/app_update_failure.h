#pragma once

#include "core/model/failure.h"

namespace velmorin {

/// Why the update check failed. One case: unexpected (a backend or network error, a version
/// document that cannot be read, a build number that is not a number).
class AppUpdateFailure : public Failure {
 public:
  static AppUpdateFailure unexpected(std::optional<AnyError> error, StackTrace stackTrace = {}) {
    return AppUpdateFailure(UnexpectedFailure{std::move(error), std::move(stackTrace)});
  }

  /// "Unexpected Error" (failure.unexpected); the error presenter shows the wrapped error.
  FailurePair present(const Translations& t) const override;
  const UnexpectedFailure* unexpected() const override { return &unexpected_; }
  /// "AppUpdateFailure.unexpected(error: ..., stackTrace: ...)".
  QString toString() const override;

  friend bool operator==(const AppUpdateFailure& a, const AppUpdateFailure& b);

 private:
  explicit AppUpdateFailure(UnexpectedFailure unexpected) : unexpected_(std::move(unexpected)) {}

  UnexpectedFailure unexpected_;
};

}  // namespace velmorin
