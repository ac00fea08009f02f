#include "core/presenter/error_presenter.h"
#include "core/http_client/http_client_error.h"
#include "core/http_client/network_error_kind.h"
#include "core/localization/translations.h"
#include "core/presenter/http_error_presenter.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

using namespace velmorin;

namespace {

/// A feature's failure union in small: one expected case and the unexpected case.
class SampleFailure : public Failure {
 public:
  static SampleFailure notFound() { return SampleFailure(std::nullopt); }
  static SampleFailure makeUnexpected(std::optional<AnyError> error) {
    return SampleFailure(UnexpectedFailure{std::move(error), StackTrace(QStringLiteral("frame"))});
  }

  FailurePair present(const Translations& t) const override {
    if (unexpected_) return {t.failure().unexpected(), std::nullopt};
    return {QStringLiteral("Not Found"), QStringLiteral("no such item")};
  }
  const UnexpectedFailure* unexpected() const override {
    return unexpected_ ? &*unexpected_ : nullptr;
  }
  QString toString() const override {
    return unexpected_ ? QStringLiteral("SampleFailure.unexpected()")
                       : QStringLiteral("SampleFailure.notFound()");
  }

 private:
  explicit SampleFailure(std::optional<UnexpectedFailure> u) : unexpected_(std::move(u)) {}
  std::optional<UnexpectedFailure> unexpected_;
};

class BrokenFailure : public Failure {
 public:
  FailurePair present(const Translations&) const override { throw std::logic_error("no text"); }
  QString toString() const override { return QStringLiteral("BrokenFailure()"); }
};

// Wraps `inner` in `depth` unexpected failures, each thrown into the next.
SampleFailure wrapped(AnyError inner, int depth) {
  SampleFailure f = SampleFailure::makeUnexpected(std::move(inner));
  for (int i = 1; i < depth; ++i) f = SampleFailure::makeUnexpected(AnyError::of(f));
  return f;
}

AnyError httpError(HttpErrorKind kind, const char* message) {
  return AnyError::of(HttpClientError(kind, QString::fromUtf8(message)));
}

struct PairCase {
  const char* name;
  std::function<AnyError()> error;
  FailurePair expected;
};

FailurePair pair(const char* type, std::optional<const char*> message = std::nullopt) {
  FailurePair p{QString::fromUtf8(type), std::nullopt};
  if (message) p.message = QString::fromUtf8(*message);
  return p;
}

}  // namespace

TEST(FrameworkResultsErrorPresenter, FirstMatchingRuleWins) {
  const Translations t;
  const PairCase cases[] = {
      {"unexpected failure wrapping an HTTP time-out shows the time-out",
       [] { return AnyError::of(wrapped(httpError(HttpErrorKind::connectionTimeout, "slow"), 1)); },
       pair("Connection Timeout")},
      {"unexpected failure without error presents itself",
       [] { return AnyError::of(SampleFailure::makeUnexpected(std::nullopt)); },
       pair("Unexpected Error")},
      {"expected failure presents itself", [] { return AnyError::of(SampleFailure::notFound()); },
       pair("Not Found", "no such item")},
      {"HTTP client error", [] { return httpError(HttpErrorKind::badResponse, "HTTP 500"); },
       pair("Bad Response", "HTTP 500")},
      {"plain exception", [] { return AnyError::of(std::runtime_error("disk full")); },
       pair("Unexpected Error", "disk full")},
      {"thrown text", [] { return AnyError::of(QStringLiteral("plain text")); },
       pair("Unexpected Error", "plain text")},
      {"unexpected failure wrapping a plain exception",
       [] { return AnyError::of(wrapped(AnyError::of(std::runtime_error("disk full")), 1)); },
       pair("Unexpected Error", "disk full")},
      {"nesting followed to the HTTP error",
       [] {
         return AnyError::of(wrapped(httpError(HttpErrorKind::connectionError, "refused"), 4));
       },
       pair("Connection Error", "refused")},
      {"nesting followed to an expected failure",
       [] { return AnyError::of(wrapped(AnyError::of(SampleFailure::notFound()), 3)); },
       pair("Not Found", "no such item")},
      {"failure whose presentation throws", [] { return AnyError::of(BrokenFailure()); },
       pair("Unexpected Error", "BrokenFailure()")},
  };
  for (const PairCase& c : cases) {
    SCOPED_TRACE(c.name);
    const AnyError error = c.error();
    EXPECT_EQ(ErrorPresenter::errorToPair(t, error), c.expected);
    EXPECT_EQ(ErrorPresenter::presentShortError(t, error), c.expected.type);
    // A failure held as a value presents as when it was thrown.
    if (const Failure* failure = error.as<Failure>()) {
      EXPECT_EQ(ErrorPresenter::errorToPair(t, *failure), c.expected);
      EXPECT_EQ(ErrorPresenter::presentShortError(t, *failure), c.expected.type);
    }
  }
}

TEST(FrameworkResultsHttpErrorPresenter, PresentsEachKind) {
  const Translations t;
  struct Case {
    HttpErrorKind kind;
    FailurePair expected;
  };
  const Case cases[] = {
      {HttpErrorKind::connectionTimeout, pair("Connection Timeout")},
      {HttpErrorKind::sendTimeout, pair("Connection Timeout")},
      {HttpErrorKind::receiveTimeout, pair("Connection Timeout")},
      {HttpErrorKind::badCertificate, pair("Bad Certificate", "detail")},
      {HttpErrorKind::badResponse, pair("Bad Response", "detail")},
      {HttpErrorKind::connectionError, pair("Connection Error", "detail")},
      {HttpErrorKind::cancel, pair("Unexpected Connection Error", "detail")},
      {HttpErrorKind::unknown, pair("Unexpected Connection Error", "detail")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    EXPECT_EQ(HttpErrorPresenter::present(HttpClientError(c.kind, QStringLiteral("detail")), t),
              c.expected);
  }
  // An error without a message has no detail.
  EXPECT_EQ(HttpErrorPresenter::present(HttpClientError(HttpErrorKind::connectionError), t),
            pair("Connection Error"));
}

TEST(FrameworkResultsHttpErrorPresenter, NetworkErrorsMapToKinds) {
  using E = QNetworkReply::NetworkError;
  const std::pair<E, HttpErrorKind> cases[] = {
      {E::TimeoutError, HttpErrorKind::connectionTimeout},
      {E::ProxyTimeoutError, HttpErrorKind::connectionTimeout},
      {E::SslHandshakeFailedError, HttpErrorKind::badCertificate},
      {E::ContentNotFoundError, HttpErrorKind::badResponse},
      {E::AuthenticationRequiredError, HttpErrorKind::badResponse},
      {E::InternalServerError, HttpErrorKind::badResponse},
      {E::ServiceUnavailableError, HttpErrorKind::badResponse},
      {E::UnknownContentError, HttpErrorKind::badResponse},
      {E::ConnectionRefusedError, HttpErrorKind::connectionError},
      {E::HostNotFoundError, HttpErrorKind::connectionError},
      {E::RemoteHostClosedError, HttpErrorKind::connectionError},
      {E::TemporaryNetworkFailureError, HttpErrorKind::connectionError},
      {E::ProxyConnectionRefusedError, HttpErrorKind::connectionError},
      {E::OperationCanceledError, HttpErrorKind::cancel},
      {E::TooManyRedirectsError, HttpErrorKind::unknown},
      {E::ProtocolUnknownError, HttpErrorKind::unknown},
  };
  for (const auto& [error, kind] : cases) {
    SCOPED_TRACE(static_cast<int>(error));
    EXPECT_EQ(httpErrorKindOf(error), kind);
  }
}
