#include "supportdesk/data/remote/service/chatwoot_http_client.h"

#include "core/http_client/http_client_error.h"
#include "core/http_client/network_error_kind.h"
#include "core/http_client/reply_limits.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>

namespace velmorin::supportdesk {

struct ChatwootHttpClient::Impl {
  QString baseUrl;
  Clock& clock;
  Interceptor interceptor;
  std::optional<PhaseLimits> limits;
  QNetworkAccessManager manager;

  Impl(QString base, Clock& c, Interceptor i, std::optional<PhaseLimits> l)
      : baseUrl(std::move(base)), clock(c), interceptor(std::move(i)), limits(l) {}
};

ChatwootHttpClient::ChatwootHttpClient(QString baseUrl, Clock& clock, Interceptor interceptor,
                                       std::optional<PhaseLimits> limits)
    : d_(std::make_shared<Impl>(std::move(baseUrl), clock, std::move(interceptor), limits)) {
  d_->manager.setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

ChatwootHttpClient::~ChatwootHttpClient() = default;

const QString& ChatwootHttpClient::baseUrl() const { return d_->baseUrl; }

namespace {

QCoro::Task<ChatwootHttpResponse> transfer(std::shared_ptr<ChatwootHttpClient::Impl> d,
                                           ChatwootHttpRequest request) {
  QNetworkRequest networkRequest(QUrl(d->baseUrl + request.path, QUrl::TolerantMode));
  if (!request.contentType.isEmpty())
    networkRequest.setHeader(QNetworkRequest::ContentTypeHeader, request.contentType);
  networkRequest.setRawHeader("Accept", "application/json");
  QPointer<QNetworkReply> reply = startCapped(networkRequest, [&](const QNetworkRequest& r) {
    return d->manager.sendCustomRequest(r, request.method, request.body);
  });
  const std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owner(
      reply.data(), [](QNetworkReply* r) { r->deleteLater(); });

  // Without phase limits the request as a whole is bounded by kTimeout (the kind's duration).
  const ChatwootHttpClient::PhaseLimits phases = d->limits.value_or(
      ChatwootHttpClient::PhaseLimits{ChatwootHttpClient::kTimeout, ChatwootHttpClient::kTimeout});
  ReplyLimits limits(reply.data(), d->clock, phases.connect, phases.receive,
                     ReplyKind::helpDeskApi);
  QNetworkReply* const raw = reply.data();
  co_await raw;
  limits.stop();

  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (std::optional<HttpClientError> limitHit = limits.failure()) throw std::move(*limitHit);
  if (status.isValid() && (status.toInt() < 200 || status.toInt() > 299)) {
    const QString reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    throw HttpClientError(HttpErrorKind::badResponse,
                          QStringLiteral("HTTP %1%2")
                              .arg(status.toInt())
                              .arg(reason.isEmpty() ? QString() : QLatin1Char(' ') + reason),
                          status.toInt());
  }
  QByteArray body = limits.takeBody();
  if (std::optional<HttpClientError> cutOff = cutOffError(*reply, body.size()))
    throw std::move(*cutOff);
  co_return ChatwootHttpResponse{status.isValid() ? status.toInt() : 0, std::move(body)};
}

}  // namespace

QCoro::Task<ChatwootHttpResponse> ChatwootHttpClient::send(ChatwootHttpRequest request) {
  auto d = d_;
  if (d->interceptor) {
    std::optional<QString> rejection;
    try {
      auto intercept = d->interceptor;
      ChatwootHttpRequest prepared = co_await intercept(std::move(request));
      request = std::move(prepared);
    } catch (const HttpClientError& e) {
      rejection = e.message();
    } catch (const std::exception& e) {
      rejection = QString::fromStdString(e.what());
    }
    if (rejection) throw HttpClientError(HttpErrorKind::unknown, *rejection);
  }
  co_return co_await transfer(d, std::move(request));
}

}  // namespace velmorin::supportdesk
