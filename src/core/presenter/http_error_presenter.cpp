#include "core/presenter/http_error_presenter.h"

#include "core/http_client/http_client_error.h"
#include "core/localization/translations.h"

namespace velmorin {

namespace {
std::optional<QString> detailOf(const HttpClientError& error) {
  if (error.message().isEmpty()) return std::nullopt;
  return error.message();
}
}  // namespace

FailurePair HttpErrorPresenter::present(const HttpClientError& error, const Translations& t) {
  const auto& texts = t.failure().connection();
  switch (error.kind()) {
    case HttpErrorKind::connectionTimeout:
    case HttpErrorKind::sendTimeout:
    case HttpErrorKind::receiveTimeout:
      return {texts.timeout(), std::nullopt};
    case HttpErrorKind::badCertificate:
      return {texts.badCertificate(), detailOf(error)};
    case HttpErrorKind::badResponse:
      return {texts.badResponse(), detailOf(error)};
    case HttpErrorKind::connectionError:
      return {texts.connectionError(), detailOf(error)};
    case HttpErrorKind::cancel:
    case HttpErrorKind::unknown:
      break;
  }
  return {texts.unexpected(), detailOf(error)};
}

}  // namespace velmorin
