#pragma once

#include <nlohmann/json_fwd.hpp>

#include <QHashFunctions>
#include <QString>

#include <optional>

namespace velmorin {

/// Why the engine stopped.
enum class SingboxAlert {
  requestVPNPermission,
  requestNotificationPermission,
  emptyConfiguration,
  startCommandServer,
  createService,
  startService
};

QString singboxAlertName(SingboxAlert alert);
/// "SingboxAlert." followed by the name.
QString toString(SingboxAlert alert);
/// The first alert whose name equals the text, ignoring letter case.
std::optional<SingboxAlert> singboxAlertFromText(const QString& text);

/// The engine's status: stopped (with an optional alert and message), starting, started or
/// stopping.
class SingboxStatus {
 public:
  enum class Kind { stopped, starting, started, stopping };

  static SingboxStatus stopped(std::optional<SingboxAlert> alert = std::nullopt,
                               std::optional<QString> message = std::nullopt);
  static SingboxStatus starting() { return SingboxStatus(Kind::starting); }
  static SingboxStatus started() { return SingboxStatus(Kind::started); }
  static SingboxStatus stopping() { return SingboxStatus(Kind::stopping); }

  /// The status of one decoded status message; throws SingboxFormatError
  /// ("unexpected status [<event>]") for anything that is not one.
  static SingboxStatus fromEvent(const nlohmann::ordered_json& event);
  /// Decodes a status message's text as JSON first (a decoding error throws SingboxFormatError).
  static SingboxStatus fromEventText(const QString& text);

  Kind kind() const { return kind_; }
  const std::optional<SingboxAlert>& alert() const { return alert_; }
  const std::optional<QString>& message() const { return message_; }

  /// "SingboxStatus.stopped(alert: SingboxAlert.startService, message: ...)",
  /// "SingboxStatus.started()" ...; an absent value is written null.
  QString toString() const;

  friend bool operator==(const SingboxStatus&, const SingboxStatus&) = default;

 private:
  explicit SingboxStatus(Kind kind) : kind_(kind) {}

  Kind kind_;
  std::optional<SingboxAlert> alert_;
  std::optional<QString> message_;
};

size_t qHash(const SingboxStatus& status, size_t seed = 0);

}  // namespace velmorin
