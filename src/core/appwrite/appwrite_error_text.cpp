#include "core/appwrite/appwrite_error_text.h"

#include "core/appwrite/appwrite_exception.h"
#include "core/async/timeout.h"
#include "core/http_client/http_client_error.h"
#include "core/localization/translations.h"

#include <algorithm>
#include <iterator>

namespace velmorin {

bool looksLikeNetworkProblem(const QString& text) {
  static const char* const kMarks[] = {
      "socketexception",    "clientexception",  "httpexception",          "failed host lookup",
      "connection refused", "connection reset", "connection closed",      "connection timed out",
      "connection abort",   "timeoutexception", "network is unreachable", "no route to host",
      "handshake",          "certificate"};
  const QString lower = text.toLower();
  return std::any_of(std::begin(kMarks), std::end(kMarks),
                     [&](const char* mark) { return lower.contains(QLatin1String(mark)); });
}

QString appwriteErrorText(const AnyError& error, const Translations& t) {
  const auto& e = t.errors();
  if (const auto* backend = error.as<AppwriteException>()) {
    const QString& type = backend->type();
    const int code = backend->code();
    if (looksLikeNetworkProblem(backend->message())) return e.secureConnection();
    if (type == QStringLiteral("user_invalid_credentials") ||
        type == QStringLiteral("user_invalid_token"))
      return e.invalidCredentials();
    if (type == QStringLiteral("user_already_exists") ||
        type == QStringLiteral("user_email_already_exists") ||
        type == QStringLiteral("user_target_already_exists"))
      return e.emailInUse();
    // A failure without an answer (the unconfigured client's included) is a network error.
    if (backend->isTransportError()) return e.secureConnection();
    if (code == 401 || code == 403) return e.sessionExpired();
    if (code == 429) return e.tooManyRequests();
    if (code >= 500) return e.serverUnavailable();
    if (code < 400) return e.generic();
    return e.invalidRequest();
  }
  if (error.as<HttpClientError>() || error.as<TimeoutError>()) return e.secureConnection();
  if (error && looksLikeNetworkProblem(error.toString())) return e.secureConnection();
  return e.generic();
}

}  // namespace velmorin
