#pragma once

#include "core/model/failure_fields.h"

namespace velmorin {

/// The failure of the traffic statistics: only the unexpected case.
class StatsFailure : public Failure {
 public:
  static StatsFailure unexpected(std::optional<AnyError> error, StackTrace stackTrace = {}) {
    return StatsFailure(UnexpectedFailure{std::move(error), std::move(stackTrace)});
  }

  const std::optional<AnyError>& error() const { return fields_.error; }

  /// "Unexpected Error", without a message.
  FailurePair present(const Translations& t) const override;
  const UnexpectedFailure* unexpected() const override { return &fields_; }
  /// "StatsFailure.unexpected(error: <error>, stackTrace: <stackTrace>)".
  QString toString() const override;

  friend bool operator==(const StatsFailure& a, const StatsFailure& b) {
    return sameError(a.fields_.error, b.fields_.error) &&
           a.fields_.stackTrace == b.fields_.stackTrace;
  }

 private:
  explicit StatsFailure(UnexpectedFailure fields) : fields_(std::move(fields)) {}
  UnexpectedFailure fields_;
};

}  // namespace velmorin
