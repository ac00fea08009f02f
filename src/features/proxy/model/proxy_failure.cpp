#include "features/proxy/model/proxy_failure.h"

#include "core/localization/translations.h"

namespace velmorin {

namespace {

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

ProxyFailure ProxyFailure::unexpected(std::optional<AnyError> error, StackTrace stackTrace) {
  return ProxyFailure(Kind::unexpected, UnexpectedFailure{std::move(error), std::move(stackTrace)});
}

ProxyFailure ProxyFailure::serviceNotRunning() { return ProxyFailure(Kind::serviceNotRunning); }

ProxyFailure ProxyFailure::unknownIp() { return ProxyFailure(Kind::unknownIp); }

ProxyFailure ProxyFailure::unableToRetrieveIp(std::optional<AnyError> error, StackTrace stackTrace) {
  return ProxyFailure(Kind::unableToRetrieveIp,
                      UnexpectedFailure{std::move(error), std::move(stackTrace)});
}

FailurePair ProxyFailure::present(const Translations& t) const {
  switch (kind_) {
    case Kind::serviceNotRunning:
      return {t.failure().singbox().serviceNotRunning(), std::nullopt};
    case Kind::unknownIp:
      return {t.general().unknown(), std::nullopt};
    case Kind::unexpected:
    case Kind::unableToRetrieveIp:
      break;
  }
  return {t.failure().unexpected(), std::nullopt};
}

QString ProxyFailure::toString() const {
  const auto withDetails = [this](const char* name) {
    const QString error = details_.error ? details_.error->toString() : QStringLiteral("null");
    const QString trace =
        details_.stackTrace.isEmpty() ? QStringLiteral("null") : details_.stackTrace.toString();
    return QStringLiteral("ProxyFailure.%1(error: %2, stackTrace: %3)")
        .arg(QLatin1String(name), error, trace);
  };
  switch (kind_) {
    case Kind::serviceNotRunning:
      return QStringLiteral("ProxyFailure.serviceNotRunning()");
    case Kind::unknownIp:
      return QStringLiteral("ProxyFailure.unknownIp()");
    case Kind::unableToRetrieveIp:
      return withDetails("unableToRetrieveIp");
    case Kind::unexpected:
      break;
  }
  return withDetails("unexpected");
}

bool operator==(const ProxyFailure& a, const ProxyFailure& b) {
  if (a.kind_ != b.kind_) return false;
  if (a.kind_ == ProxyFailure::Kind::serviceNotRunning || a.kind_ == ProxyFailure::Kind::unknownIp)
    return true;
  return sameError(a.details_.error, b.details_.error) &&
         a.details_.stackTrace == b.details_.stackTrace;
}

}  // namespace velmorin
