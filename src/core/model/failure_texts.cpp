#include "core/model/failure_texts.h"

#include "core/localization/translations.h"

namespace velmorin {

FailureTexts failureTexts(const Translations& t) {
  const auto& failure = t.failure();
  const auto& connection = failure.connection();
  return {
      .unexpected = failure.unexpected(),
      .connectionTimeout = connection.timeout(),
      .connectionBadCertificate = connection.badCertificate(),
      .connectionBadResponse = connection.badResponse(),
      .connectionError = connection.connectionError(),
      .connectionUnexpected = connection.unexpected(),
  };
}

}  // namespace velmorin
