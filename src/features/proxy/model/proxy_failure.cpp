#include "features/proxy/model/proxy_failure.h"

#include "core/localization/translations.h"
#include "core/model/failure_fields.h"

namespace velmorin {

ProxyFailure ProxyFailure::unexpected(std::optional<AnyError> error, StackTrace stackTrace) {
  return ProxyFailure(Kind::unexpected, UnexpectedFailure{std::move(error), std::move(stackTrace)});
}

ProxyFailure ProxyFailure::unexpected(const QString& errorText) {
  return unexpected(AnyError::of(errorText), StackTrace());
}

ProxyFailure ProxyFailure::serviceNotRunning() { return ProxyFailure(Kind::serviceNotRunning); }

ProxyFailure ProxyFailure::unknownIp() { return ProxyFailure(Kind::unknownIp); }

ProxyFailure ProxyFailure::unableToRetrieveIp(AnyError error, StackTrace stackTrace) {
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
  const auto withFields = [this](const char* name) {
    const QString error = fields_.error ? fields_.error->toString() : QStringLiteral("null");
    const QString trace =
        fields_.stackTrace.isEmpty() ? QStringLiteral("null") : fields_.stackTrace.toString();
    return QStringLiteral("ProxyFailure.%1(error: %2, stackTrace: %3)")
        .arg(QLatin1String(name), error, trace);
  };
  switch (kind_) {
    case Kind::serviceNotRunning:
      return QStringLiteral("ProxyFailure.serviceNotRunning()");
    case Kind::unknownIp:
      return QStringLiteral("ProxyFailure.unknownIp()");
    case Kind::unableToRetrieveIp:
      return withFields("unableToRetrieveIp");
    case Kind::unexpected:
      break;
  }
  return withFields("unexpected");
}

bool operator==(const ProxyFailure& a, const ProxyFailure& b) {
  return a.kind_ == b.kind_ && sameError(a.fields_.error, b.fields_.error) &&
         a.fields_.stackTrace == b.fields_.stackTrace;
}

}  // namespace velmorin
