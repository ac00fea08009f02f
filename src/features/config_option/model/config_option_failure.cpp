#include "features/config_option/model/config_option_failure.h"

#include "core/localization/translations.h"

namespace velmorin {

FailurePair ConfigOptionFailure::present(const Translations& t) const {
  return FailurePair{t.failure().unexpected(), std::nullopt};
}

QString ConfigOptionFailure::toString() const {
  const QString error = unexpected_.error ? unexpected_.error->toString() : QStringLiteral("null");
  return QStringLiteral("ConfigOptionFailure.unexpected(error: %1, stackTrace: %2)")
      .arg(error, unexpected_.stackTrace.toString());
}

}  // namespace velmorin
