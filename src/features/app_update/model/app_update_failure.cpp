#include "features/app_update/model/app_update_failure.h"

#include "core/localization/translations.h"
#include "core/model/failure_fields.h"

namespace velmorin {

FailurePair AppUpdateFailure::present(const Translations& t) const {
  return FailurePair{t.failure().unexpected(), std::nullopt};
}

QString AppUpdateFailure::toString() const {
  const QString error = unexpected_.error ? unexpected_.error->toString() : QStringLiteral("null");
  return QStringLiteral("AppUpdateFailure.unexpected(error: %1, stackTrace: %2)")
      .arg(error, unexpected_.stackTrace.toString());
}

bool operator==(const AppUpdateFailure& a, const AppUpdateFailure& b) {
  return sameError(a.unexpected_.error, b.unexpected_.error) &&
         a.unexpected_.stackTrace == b.unexpected_.stackTrace;
}

}  // namespace velmorin
