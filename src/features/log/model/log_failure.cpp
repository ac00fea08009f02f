#include "features/log/model/log_failure.h"

#include "core/localization/translations.h"

namespace velmorin {

FailurePair LogFailure::present(const Translations& t) const {
  return FailurePair{t.failure().unexpected(), std::nullopt};
}

QString LogFailure::toString() const {
  const QString error = unexpected_.error ? unexpected_.error->toString() : QStringLiteral("null");
  return QStringLiteral("LogFailure.unexpected(error: %1, stackTrace: %2)")
      .arg(error, unexpected_.stackTrace.toString());
}

}  // namespace velmorin
