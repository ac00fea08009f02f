#pragma once

#include "core/model/failure.h"

#include <QHashFunctions>
#include <QString>

#include <optional>

namespace velmorin {

/// Why a connect or disconnect procedure failed, or why the engine stopped with an alert.
///
///   ConnectionFailure::missingPrivilege()
///   ConnectionFailure::unexpected(QStringLiteral("engine said no"))   // an engine error text
///   ConnectionFailure::unexpected(AnyError::current(), StackTrace::current())
class ConnectionFailure : public Failure {
 public:
  enum class Kind {
    unexpected,
    missingVpnPermission,
    missingNotificationPermission,
    missingPrivilege,
    invalidConfigOption,
    invalidConfig,
    serversUnavailable
  };

  /// Anything thrown, or an error of the engine; both fields may be absent.
  static ConnectionFailure unexpected(std::optional<AnyError> error, StackTrace stackTrace);
  /// An engine error text as the error, without a stack trace.
  static ConnectionFailure unexpected(const QString& errorText);
  static ConnectionFailure missingVpnPermission(std::optional<QString> message = std::nullopt);
  static ConnectionFailure missingNotificationPermission(
      std::optional<QString> message = std::nullopt);
  static ConnectionFailure missingPrivilege();
  static ConnectionFailure invalidConfigOption(std::optional<QString> message = std::nullopt);
  static ConnectionFailure invalidConfig(std::optional<QString> message = std::nullopt);
  /// No server to connect to (the list is empty: the backend is down, or the computer offline);
  /// `message` says why.
  static ConnectionFailure serversUnavailable(QString message);

  Kind kind() const { return kind_; }
  /// The message of the cases that carry one (absent for unexpected and missingPrivilege).
  const std::optional<QString>& message() const { return message_; }

  /// Title and detail: "Missing Privilege" with its explanation, "Invalid Configuration" with
  /// the message, "Unexpected Failure" without one, and so on.
  FailurePair present(const Translations& t) const override;
  const UnexpectedFailure* unexpected() const override {
    return kind_ == Kind::unexpected ? &unexpected_ : nullptr;
  }
  /// "ConnectionFailure.missingPrivilege()", "ConnectionFailure.invalidConfig(message: ...)",
  /// "ConnectionFailure.unexpected(error: ..., stackTrace: ...)"; an absent value reads "null".
  QString toString() const override;

  /// By case and fields. Errors compare by value when both are texts, else by identity.
  friend bool operator==(const ConnectionFailure& a, const ConnectionFailure& b);

 private:
  explicit ConnectionFailure(Kind kind, std::optional<QString> message = std::nullopt,
                             UnexpectedFailure unexpected = {})
      : kind_(kind), message_(std::move(message)), unexpected_(std::move(unexpected)) {}

  Kind kind_;
  std::optional<QString> message_;
  UnexpectedFailure unexpected_;
};

size_t qHash(const ConnectionFailure& failure, size_t seed = 0);

}  // namespace velmorin
