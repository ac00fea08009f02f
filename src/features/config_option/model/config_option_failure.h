#pragma once

#include "core/model/failure.h"

namespace velmorin {

/// Why the engine options could not be had. One case: unexpected (anything thrown while the
/// options were assembled).
class ConfigOptionFailure : public Failure {
 public:
  static ConfigOptionFailure unexpected(std::optional<AnyError> error, StackTrace stackTrace) {
    return ConfigOptionFailure(UnexpectedFailure{std::move(error), std::move(stackTrace)});
  }

  /// "Unexpected Error" (failure.unexpected), no message.
  FailurePair present(const Translations& t) const override;
  const UnexpectedFailure* unexpected() const override { return &unexpected_; }
  /// "ConfigOptionFailure.unexpected(error: ..., stackTrace: ...)".
  QString toString() const override;

  friend bool operator==(const ConfigOptionFailure& a, const ConfigOptionFailure& b) {
    return a.unexpected_ == b.unexpected_;
  }

 private:
  explicit ConfigOptionFailure(UnexpectedFailure unexpected) : unexpected_(std::move(unexpected)) {}

  UnexpectedFailure unexpected_;
};

}  // namespace velmorin
