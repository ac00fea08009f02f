#include "features/connection/model/connection_failure.h"

#include "core/localization/translations.h"

namespace velmorin {
namespace {

QString orNull(const std::optional<QString>& text) { return text ? *text : QStringLiteral("null"); }

const QString* errorText(const std::optional<AnyError>& error) {
  return error ? error->as<QString>() : nullptr;
}

bool sameError(const std::optional<AnyError>& a, const std::optional<AnyError>& b) {
  if (!a || !b) return !a && !b;
  if (*a == *b) return true;
  const QString* ta = errorText(a);
  const QString* tb = errorText(b);
  return ta && tb && *ta == *tb;
}

}  // namespace

ConnectionFailure ConnectionFailure::unexpected(std::optional<AnyError> error,
                                                StackTrace stackTrace) {
  return ConnectionFailure(Kind::unexpected, std::nullopt,
                           UnexpectedFailure{std::move(error), std::move(stackTrace)});
}

ConnectionFailure ConnectionFailure::unexpected(const QString& errorText) {
  return unexpected(AnyError::of(errorText), StackTrace());
}

ConnectionFailure ConnectionFailure::missingVpnPermission(std::optional<QString> message) {
  return ConnectionFailure(Kind::missingVpnPermission, std::move(message));
}

ConnectionFailure ConnectionFailure::missingNotificationPermission(std::optional<QString> message) {
  return ConnectionFailure(Kind::missingNotificationPermission, std::move(message));
}

ConnectionFailure ConnectionFailure::missingPrivilege() {
  return ConnectionFailure(Kind::missingPrivilege);
}

ConnectionFailure ConnectionFailure::invalidConfigOption(std::optional<QString> message) {
  return ConnectionFailure(Kind::invalidConfigOption, std::move(message));
}

ConnectionFailure ConnectionFailure::invalidConfig(std::optional<QString> message) {
  return ConnectionFailure(Kind::invalidConfig, std::move(message));
}

ConnectionFailure ConnectionFailure::serversUnavailable(QString message) {
  return ConnectionFailure(Kind::serversUnavailable, std::move(message));
}

FailurePair ConnectionFailure::present(const Translations& t) const {
  const auto& singbox = t.failure().singbox();
  const auto& connectivity = t.failure().connectivity();
  switch (kind_) {
    case Kind::serversUnavailable:
      return {t.failure().connection().connectionError(), message_};
    case Kind::invalidConfig:
      return {singbox.invalidConfig(), message_};
    case Kind::invalidConfigOption:
      return {singbox.invalidConfigOptions(), message_};
    case Kind::missingPrivilege:
      return {singbox.missingPrivilege(), singbox.missingPrivilegeMsg()};
    case Kind::missingNotificationPermission:
      return {connectivity.missingNotificationPermission(), message_};
    case Kind::missingVpnPermission:
      return {connectivity.missingVpnPermission(), message_};
    case Kind::unexpected:
      break;
  }
  // The engine's reason (a refused or failed start) is the detail; thrown errors stay unshown.
  const QString* reason = errorText(unexpected_.error);
  return {connectivity.unexpected(),
          reason && !reason->isEmpty() ? std::optional<QString>(*reason) : std::nullopt};
}

QString ConnectionFailure::toString() const {
  const auto withMessage = [this](const char* name) {
    return QStringLiteral("ConnectionFailure.%1(message: %2)")
        .arg(QLatin1String(name), orNull(message_));
  };
  switch (kind_) {
    case Kind::missingVpnPermission:
      return withMessage("missingVpnPermission");
    case Kind::missingNotificationPermission:
      return withMessage("missingNotificationPermission");
    case Kind::missingPrivilege:
      return QStringLiteral("ConnectionFailure.missingPrivilege()");
    case Kind::invalidConfigOption:
      return withMessage("invalidConfigOption");
    case Kind::invalidConfig:
      return withMessage("invalidConfig");
    case Kind::serversUnavailable:
      return withMessage("serversUnavailable");
    case Kind::unexpected:
      break;
  }
  const QString error = unexpected_.error ? unexpected_.error->toString() : QStringLiteral("null");
  const QString trace =
      unexpected_.stackTrace.isEmpty() ? QStringLiteral("null") : unexpected_.stackTrace.toString();
  return QStringLiteral("ConnectionFailure.unexpected(error: ") + error +
         QStringLiteral(", stackTrace: ") + trace + QLatin1Char(')');
}

bool operator==(const ConnectionFailure& a, const ConnectionFailure& b) {
  if (a.kind_ != b.kind_ || a.message_ != b.message_) return false;
  return a.kind_ != ConnectionFailure::Kind::unexpected ||
         (sameError(a.unexpected_.error, b.unexpected_.error) &&
          a.unexpected_.stackTrace == b.unexpected_.stackTrace);
}

size_t qHash(const ConnectionFailure& failure, size_t seed) {
  // Errors that are not texts compare by identity; their hash leaves them out, which keeps equal
  // values on equal hashes.
  const QString* text =
      errorText(failure.unexpected() ? failure.unexpected()->error : std::nullopt);
  return qHashMulti(seed, static_cast<int>(failure.kind()), failure.message().value_or(QString()),
                    text ? *text : QString());
}

}  // namespace velmorin
