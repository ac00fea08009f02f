#include "core/http_client/app_http_client.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <coroutine>

#include "core/http_client/http_client_error.h"
#include "core/http_client/network_error_kind.h"
#include "core/http_client/reply_limits.h"
#include "core/utils/delete_later.h"
#include "core/utils/log_sink.h"

namespace velmorin {

// Named, not anonymous: what coroutine frames and classes with linkage hold must have
// linkage too, or GCC warns (-Wsubobject-linkage).
namespace app_http_client_parts {

// The result of one try over one route.
struct Outcome {
  std::optional<HttpResponse> response;
  std::optional<HttpClientError> error;
  bool proxyUnreachable = false;
};

}  // namespace app_http_client_parts

namespace {

using namespace app_http_client_parts;

const QString kLoggerName = QStringLiteral("AppHttpClient");

constexpr int kRetriedStatuses[] = {408, 429, 440, 460, 499, 500, 502, 503, 504,
                                    520, 521, 522, 523, 524, 525, 527, 598, 599};

// On the proxied route every connection goes to the local proxy, so a refused connection means
// that nothing listens on its port (the network layer reports it as a plain refusal).
bool isProxyUnreachable(QNetworkReply::NetworkError error) {
  return error == QNetworkReply::ConnectionRefusedError ||
         error == QNetworkReply::ProxyConnectionRefusedError ||
         error == QNetworkReply::ProxyNotFoundError || error == QNetworkReply::ProxyTimeoutError;
}

bool shouldRetry(const HttpClientError& error) {
  switch (error.kind()) {
    case HttpErrorKind::cancel:
      return false;
    case HttpErrorKind::badResponse:
      return !error.statusCode() || AppHttpClient::isRetriedStatus(*error.statusCode());
    default:
      return true;
  }
}
// The client may be destroyed by the coroutine that its reply's finished signal resumed, that is,
// while the reply is still inside its own signal. The managers own their replies, so they go
// on the next turn of the event loop, never at once.
using ManagerPtr = std::unique_ptr<QNetworkAccessManager, DeleteLater>;

HttpClientError cancelled() {
  return HttpClientError(HttpErrorKind::cancel, QStringLiteral("The request was cancelled."));
}

}  // namespace

struct AppHttpClient::Impl {
  Impl(QString userAgent, Clock& clock, LogSink* log, HttpClientOptions options)
      : userAgent(std::move(userAgent)),
        clock(clock),
        log(log ? *log : loggerSink()),
        options(options) {
    direct->setProxy(QNetworkProxy::NoProxy);
  }

  QNetworkRequest buildRequest(const QString& text) const {
    QUrl url(text);
    QNetworkRequest request;
    request.setHeader(QNetworkRequest::UserAgentHeader, userAgent);
    if (!url.userInfo().isEmpty()) {
      request.setRawHeader("authorization",
                           "Basic " + url.userInfo(QUrl::FullyEncoded).toUtf8().toBase64());
      // Sent above already; the network layer would otherwise keep it for itself.
      url.setUserInfo(QString());
    }
    request.setUrl(url);
    return request;
  }

  // One try: through the proxy when one is set and reachable, otherwise directly.
  QCoro::Task<Outcome> attempt(QNetworkRequest request, CancelToken token) {
    if (proxyPort) {
      Outcome outcome = co_await send(*proxied, request, token);
      if (!outcome.proxyUnreachable) co_return outcome;
    }
    co_return co_await send(*direct, request, token);
  }

  QCoro::Task<Outcome> send(QNetworkAccessManager& manager, QNetworkRequest request,
                            CancelToken token) {
    if (token.isCancelled()) co_return Outcome{{}, cancelled()};
    if (options.logRequests) logRequest(request);
    QPointer<QNetworkReply> reply =
        startCapped(request, [&](const QNetworkRequest& r) { return manager.get(r); });
    const std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owner(
        reply.data(), [](QNetworkReply* r) { r->deleteLater(); });

    // Every phase (connecting, sending, waiting for and receiving the answer) has its own limit;
    // each sign of progress starts the limit again.
    ReplyLimits limits(reply, clock, options.timeout, options.timeout, options.kind);
    const auto cancelSubscription = token.onCancel([&limits] { limits.abortLater(); });

    QNetworkReply* const raw = reply.data();
    co_await raw;
    limits.stop();

    Outcome outcome;
    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const std::optional<int> status =
        statusAttribute.isValid() ? std::optional(statusAttribute.toInt()) : std::nullopt;
    const QNetworkReply::NetworkError error = reply->error();
    if (std::optional<HttpClientError> limitHit = limits.failure()) {
      outcome.error = std::move(limitHit);
    } else if (error == QNetworkReply::OperationCanceledError) {
      outcome.error = cancelled();
    } else if (status && (*status < 200 || *status > 299)) {
      outcome.error = HttpClientError(
          HttpErrorKind::badResponse,
          QStringLiteral("The server answered with status %1.").arg(*status), status);
    } else if (error != QNetworkReply::NoError) {
      outcome.error = HttpClientError(httpErrorKindOf(error), reply->errorString());
      outcome.proxyUnreachable = isProxyUnreachable(error);
    } else if (QByteArray body = limits.takeBody();
               std::optional<HttpClientError> cutOff = cutOffError(*reply, body.size())) {
      outcome.error = std::move(cutOff);
    } else {
      HttpResponse response;
      response.statusCode = status.value_or(0);
      response.body = std::move(body);
      response.headers = reply->rawHeaderPairs();
      response.url = reply->url();
      outcome.response = std::move(response);
    }
    if (options.logRequests) logAnswer(*reply, request, outcome);
    co_return outcome;
  }

  // The request line, without any user information of the URL.
  static QString requestLine(const QNetworkRequest& request) {
    return QStringLiteral("GET ") + request.url().toDisplayString(QUrl::RemoveUserInfo);
  }

  void logRequest(const QNetworkRequest& request) const {
    log.write(LogSeverity::Debug, kLoggerName, QStringLiteral("--> ") + requestLine(request));
  }

  // The status line of the answer, or the failure; never headers or the body.
  void logAnswer(const QNetworkReply& reply, const QNetworkRequest& request,
                 const Outcome& outcome) const {
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    QString line = QStringLiteral("<-- ") + requestLine(request) + QLatin1Char(' ');
    if (status.isValid()) {
      line += QString::number(status.toInt());
      const QString reason = reply.attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
      if (!reason.isEmpty()) line += QLatin1Char(' ') + reason;
    } else if (outcome.error) {
      line += QStringLiteral("failed: ") + outcome.error->message();
    }
    log.write(LogSeverity::Debug, kLoggerName, line);
  }

  QString userAgent;
  Clock& clock;
  LogSink& log;
  HttpClientOptions options;
  ManagerPtr direct{new QNetworkAccessManager};
  ManagerPtr proxied{new QNetworkAccessManager};
  std::optional<int> proxyPort;
  Subscription mixedPortSubscription;
};

AppHttpClient::AppHttpClient(QString userAgent, Clock& clock, LogSink* log,
                             HttpClientOptions options)
    : d_(std::make_unique<Impl>(std::move(userAgent), clock, log, options)) {}

AppHttpClient::~AppHttpClient() = default;

bool AppHttpClient::isRetriedStatus(int status) {
  return std::find(std::begin(kRetriedStatuses), std::end(kRetriedStatuses), status) !=
         std::end(kRetriedStatuses);
}

QCoro::Task<HttpResponse> AppHttpClient::get(QString url, CancelToken cancelToken) {
  const QNetworkRequest request = d_->buildRequest(url);
  for (std::size_t retry = 0;; ++retry) {
    Outcome outcome = co_await d_->attempt(request, cancelToken);
    if (outcome.response) co_return std::move(*outcome.response);
    if (retry == kRetryDelays.size() || !shouldRetry(*outcome.error)) throw *outcome.error;
    co_await waitUnlessCancelled(d_->clock, kRetryDelays[retry], cancelToken);
    if (cancelToken.isCancelled()) throw cancelled();
  }
}

void AppHttpClient::setProxyPort(int port) {
  d_->log.write(LogSeverity::Debug, kLoggerName,
                QStringLiteral("setting proxy port: [%1]").arg(port));
  if (port < 1 || port > 65535) {
    d_->proxyPort.reset();
    return;
  }
  d_->proxyPort = port;
  d_->proxied->setProxy(
      QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), quint16(port)));
}

void AppHttpClient::followMixedPort(MixedPortSource& source) {
  d_->mixedPortSubscription = source.watchMixedPort([this](int port) { setProxyPort(port); });
}

}  // namespace velmorin
