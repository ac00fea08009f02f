#include "core/model/http_error_presenter.h"

#include "core/http_client/http_client_error.h"
#include "core/model/failure_texts.h"

namespace velmorin {

namespace {
std::optional<QString> detailOf(const HttpClientError& error) {
  if (error.message().isEmpty()) return std::nullopt;
  return error.message();
}
}  // namespace

FailurePair HttpErrorPresenter::present(const HttpClientError& error, const Translations& t) {
  FailureTexts texts = failureTexts(t);
  switch (error.kind()) {
    case HttpErrorKind::connectionTimeout:
    case HttpErrorKind::sendTimeout:
    case HttpErrorKind::receiveTimeout:
      return {std::move(texts.connectionTimeout), std::nullopt};
    case HttpErrorKind::badCertificate:
      return {std::move(texts.connectionBadCertificate), detailOf(error)};
    case HttpErrorKind::badResponse:
      return {std::move(texts.connectionBadResponse), detailOf(error)};
    case HttpErrorKind::connectionError:
      return {std::move(texts.connectionError), detailOf(error)};
    case HttpErrorKind::cancel:
    case HttpErrorKind::unknown:
      break;
  }
  return {std::move(texts.connectionUnexpected), detailOf(error)};
}

}  // namespace velmorin
