#pragma once

#include "core/model/failure.h"

namespace velmorin {

/// The failures of the proxy feature (outbound groups, the exit IP).
///
///   ProxyFailure::serviceNotRunning()
///   ProxyFailure::unknownIp()
///   ProxyFailure::unexpected(AnyError::current(), StackTrace::current())
///   ProxyFailure::unableToRetrieveIp(lastError, StackTrace::current())
class ProxyFailure : public Failure {
 public:
  enum class Kind { unexpected, serviceNotRunning, unknownIp, unableToRetrieveIp };

  static ProxyFailure unexpected(std::optional<AnyError> error, StackTrace stackTrace = {});
  /// The engine does not run.
  static ProxyFailure serviceNotRunning();
  /// No exit IP is known (none looked up, or every lookup failed).
  static ProxyFailure unknownIp();
  /// Every IP-information service failed; `error` is the last error met, if any.
  static ProxyFailure unableToRetrieveIp(std::optional<AnyError> error, StackTrace stackTrace);

  Kind kind() const { return kind_; }
  /// The error and stack trace of the unexpected and unableToRetrieveIp cases.
  const UnexpectedFailure& details() const { return details_; }

  /// "Unexpected Error", "Service is Not Running" or "Unknown"; never a message.
  FailurePair present(const Translations& t) const override;
  const UnexpectedFailure* unexpected() const override {
    return kind_ == Kind::unexpected ? &details_ : nullptr;
  }
  /// "ProxyFailure.unknownIp()", "ProxyFailure.unexpected(error: ..., stackTrace: ...)", ...
  QString toString() const override;

  /// By case; the cases with fields also by error (texts by value, else identity) and trace.
  friend bool operator==(const ProxyFailure& a, const ProxyFailure& b);

 private:
  explicit ProxyFailure(Kind kind, UnexpectedFailure details = {})
      : kind_(kind), details_(std::move(details)) {}

  Kind kind_;
  UnexpectedFailure details_;
};

}  // namespace velmorin
