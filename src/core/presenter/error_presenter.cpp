#include "core/presenter/error_presenter.h"

#include "core/http_client/http_client_error.h"
#include "core/localization/translations.h"
#include "core/presenter/http_error_presenter.h"

namespace velmorin {

namespace {

FailurePair unexpectedPair(const Translations& t, QString message) {
  return {t.failure().unexpected(), std::move(message)};
}

// A title is always shown: a presenter that gives none falls back to the generic title.
FailurePair withTitle(const Translations& t, FailurePair pair) {
  if (pair.type.isEmpty()) pair.type = t.failure().unexpected();
  return pair;
}

}  // namespace

FailurePair ErrorPresenter::errorToPair(const Translations& t, const Failure& failure) noexcept {
  try {
    const UnexpectedFailure* unexpected = failure.unexpected();
    if (unexpected && unexpected->error) return errorToPair(t, *unexpected->error);
    return withTitle(t, failure.present(t));
  } catch (...) {
    // A failure whose own presentation breaks is still shown, by its text form if it has one.
    QString text;
    try {
      text = failure.toString();
    } catch (...) {
    }
    return unexpectedPair(t, std::move(text));
  }
}

FailurePair ErrorPresenter::errorToPair(const Translations& t, const AnyError& error) noexcept {
  if (const Failure* failure = error.as<Failure>()) return errorToPair(t, *failure);
  try {
    if (const HttpClientError* http = error.as<HttpClientError>())
      return withTitle(t, HttpErrorPresenter::present(*http, t));
    return unexpectedPair(t, error.toString());
  } catch (...) {
    return unexpectedPair(t, QString());
  }
}

QString ErrorPresenter::presentShortError(const Translations& t, const AnyError& error) noexcept {
  return errorToPair(t, error).type;
}

QString ErrorPresenter::presentShortError(const Translations& t, const Failure& failure) noexcept {
  return errorToPair(t, failure).type;
}

}  // namespace velmorin
