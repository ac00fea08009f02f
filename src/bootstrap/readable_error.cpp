#include "bootstrap/readable_error.h"

#include "core/appwrite/appwrite_client.h"
#include "core/async/timeout.h"
#include "core/localization/boot_translations.h"
#include "core/localization/translations.h"
#include "core/model/failure.h"

#include <array>

namespace velmorin {
namespace {

constexpr std::array<QLatin1String, 9> kNetworkFailureMarks = {
    QLatin1String("socketexception"),    QLatin1String("failed host lookup"),
    QLatin1String("errno = 10057"),      QLatin1String("timeout"),
    QLatin1String("connection refused"), QLatin1String("network is unreachable"),
    QLatin1String("no route to host"),   QLatin1String("errno = 101"),
    QLatin1String("errno = 113")};

}  // namespace

QString readableError(const std::exception_ptr& error, const Translations& t) {
  const AnyError any(error);
  if (const auto* connection = any.as<AppwriteConnectionException>()) return connection->message();
  if (any.as<TimeoutError>()) return t.bootstrap().errors().timeout();
  const QString text = any.toString();
  const QString lower = text.toLower();
  for (const auto mark : kNetworkFailureMarks)
    if (lower.contains(mark)) return t.bootstrap().errors().serversUnavailable();
  return text;
}

QString readableError(const std::exception_ptr& error) { return readableError(error, bootT()); }

}  // namespace velmorin
