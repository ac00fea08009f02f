#include "core/model/failure_texts.h"

#include "core/localization/translations.h"

namespace velmorin {

// The translation tree does not carry these keys yet: every root answers the English texts.
FailureTexts failureTexts(const Translations& /*t*/) {
  return {
      .unexpected = QStringLiteral("Unexpected Error"),
      .connectionTimeout = QStringLiteral("Connection Timeout"),
      .connectionBadCertificate = QStringLiteral("Bad Certificate"),
      .connectionBadResponse = QStringLiteral("Bad Response"),
      .connectionError = QStringLiteral("Connection Error"),
      .connectionUnexpected = QStringLiteral("Unexpected Connection Error"),
  };
}

}  // namespace velmorin
