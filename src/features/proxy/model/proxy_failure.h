#pragma once

#include "core/model/failure.h"

#include <QHashFunctions>
#include <QString>

#include <optional>

namespace velmorin {

/// The failures of the outbound groups and of the exit-IP lookup.
///
///   ProxyFailure::unexpected(QStringLiteral("engine said no"))   // an engine error text
///   ProxyFailure::unexpected(AnyError::current(), StackTrace::current())
///   ProxyFailure::serviceNotRunning()
class ProxyFailure : public Failure {
 public:
  enum class Kind { unexpected, serviceNotRunning, unknownIp, unableToRetrieveIp };

  static ProxyFailure unexpected(std::optional<AnyError> error, StackTrace stackTrace = {});
  /// An engine error text as the error, without a stack trace.
  static ProxyFailure unexpected(const QString& errorText);
  /// The engine does not run, so it has no outbounds and no exit IP.
  static ProxyFailure serviceNotRunning();
  static ProxyFailure unknownIp();
  /// Every IP-information service failed.
  static ProxyFailure unableToRetrieveIp(AnyError error, StackTrace stackTrace);

  Kind kind() const { return kind_; }
  /// The error of the two cases that carry one.
  const std::optional<AnyError>& error() const { return fields_.error; }

  /// The type text only: "Unexpected Error", "Service is Not Running" or "Unknown".
  FailurePair present(const Translations& t) const override;
  const UnexpectedFailure* unexpected() const override {
    return kind_ == Kind::unexpected ? &fields_ : nullptr;
  }
  /// "ProxyFailure.serviceNotRunning()", "ProxyFailure.unexpected(error: ..., stackTrace: ...)".
  QString toString() const override;

  /// By case and fields; errors compare by value when both are texts, else by identity.
  friend bool operator==(const ProxyFailure& a, const ProxyFailure& b);

 private:
  explicit ProxyFailure(Kind kind, UnexpectedFailure fields = {})
      : kind_(kind), fields_(std::move(fields)) {}

  Kind kind_;
  UnexpectedFailure fields_;  // error and stack trace of unexpected and unableToRetrieveIp
};

}  // namespace velmorin
