#pragma once

#include "features/connection/model/connection_failure.h"

#include <QString>

#include <optional>

namespace velmorin {

class Translations;

/// The state of the tunnel as the rest of the client sees it.
class ConnectionStatus {
 public:
  enum class Kind { connecting, connected, disconnecting, disconnected };

  static ConnectionStatus connecting() { return ConnectionStatus(Kind::connecting); }
  static ConnectionStatus connected() { return ConnectionStatus(Kind::connected); }
  static ConnectionStatus disconnecting() { return ConnectionStatus(Kind::disconnecting); }
  /// Without a failure after an orderly stop.
  static ConnectionStatus disconnected(
      std::optional<ConnectionFailure> connectionFailure = std::nullopt) {
    return ConnectionStatus(Kind::disconnected, std::move(connectionFailure));
  }

  Kind kind() const { return kind_; }
  const std::optional<ConnectionFailure>& connectionFailure() const { return failure_; }

  /// For the log: "CONNECTING", "CONNECTED", "DISCONNECTING", "DISCONNECTED", or
  /// "CONNECTION FAILURE: " followed by the failure's text form.
  QString format() const;
  /// The label of the connect button; a disconnected status reads "Tap To Connect" with or
  /// without a failure.
  QString present(const Translations& t) const;
  /// "ConnectionStatus.connected()", "ConnectionStatus.disconnected(connectionFailure: null)" ...
  QString toString() const;

  friend bool operator==(const ConnectionStatus&, const ConnectionStatus&) = default;

 private:
  explicit ConnectionStatus(Kind kind, std::optional<ConnectionFailure> failure = std::nullopt)
      : kind_(kind), failure_(std::move(failure)) {}

  Kind kind_;
  std::optional<ConnectionFailure> failure_;
};

}  // namespace velmorin
