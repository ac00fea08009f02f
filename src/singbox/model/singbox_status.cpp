#include "singbox/model/singbox_status.h"

#include "singbox/model/singbox_json.h"

#include <array>

namespace velmorin {

namespace {

constexpr std::array<const char*, 6> kAlertNames{
    "requestVPNPermission", "requestNotificationPermission",
    "emptyConfiguration",   "startCommandServer",
    "createService",        "startService"};

QString fromStd(const std::string& text) { return QString::fromStdString(text); }

[[noreturn]] void unexpected(const nlohmann::ordered_json& event) {
  throw SingboxFormatError(
      "unexpected status [" +
      event.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "]");
}

}  // namespace

QString singboxAlertName(SingboxAlert alert) {
  return QString::fromLatin1(kAlertNames[static_cast<size_t>(alert)]);
}

QString toString(SingboxAlert alert) {
  return QStringLiteral("SingboxAlert.") + singboxAlertName(alert);
}

std::optional<SingboxAlert> singboxAlertFromText(const QString& text) {
  for (size_t i = 0; i < kAlertNames.size(); ++i) {
    if (QString::fromLatin1(kAlertNames[i]).compare(text, Qt::CaseInsensitive) == 0) {
      return static_cast<SingboxAlert>(i);
    }
  }
  return std::nullopt;
}

SingboxStatus SingboxStatus::stopped(std::optional<SingboxAlert> alert,
                                     std::optional<QString> message) {
  SingboxStatus status(Kind::stopped);
  status.alert_ = alert;
  status.message_ = std::move(message);
  return status;
}

SingboxStatus SingboxStatus::fromEvent(const nlohmann::ordered_json& event) {
  if (!event.is_object()) unexpected(event);
  const auto status = event.find("status");
  if (status == event.end() || !status->is_string()) unexpected(event);
  const std::string& name = status->get_ref<const std::string&>();
  if (name == "Stopped") {
    const auto alert = event.find("alert");
    const auto message = event.find("message");
    const auto textOrNull = [&](auto it) {
      return it != event.end() && (it->is_string() || it->is_null());
    };
    if (textOrNull(alert) && textOrNull(message)) {
      std::optional<SingboxAlert> a;
      if (alert->is_string()) a = singboxAlertFromText(fromStd(alert->get<std::string>()));
      std::optional<QString> m;
      if (message->is_string()) m = fromStd(message->get<std::string>());
      return stopped(a, m);
    }
    return stopped();
  }
  if (name == "Starting") return starting();
  if (name == "Started") return started();
  if (name == "Stopping") return stopping();
  unexpected(event);
}

SingboxStatus SingboxStatus::fromEventText(const QString& text) {
  return fromEvent(singbox_json::parse(text));
}

QString SingboxStatus::toString() const {
  switch (kind_) {
    case Kind::stopped:
      return QStringLiteral("SingboxStatus.stopped(alert: %1, message: %2)")
          .arg(alert_ ? velmorin::toString(*alert_) : QStringLiteral("null"),
               message_ ? *message_ : QStringLiteral("null"));
    case Kind::starting:
      return QStringLiteral("SingboxStatus.starting()");
    case Kind::started:
      return QStringLiteral("SingboxStatus.started()");
    case Kind::stopping:
      return QStringLiteral("SingboxStatus.stopping()");
  }
  return {};
}

size_t qHash(const SingboxStatus& status, size_t seed) {
  return qHashMulti(seed, static_cast<int>(status.kind()),
                    status.alert() ? static_cast<int>(*status.alert()) : -1,
                    status.message().value_or(QString()), status.message().has_value());
}

}  // namespace velmorin
