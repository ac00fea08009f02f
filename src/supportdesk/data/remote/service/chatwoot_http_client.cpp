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
  QPointer<QNetworkReply> reply =
      d->manager.sendCustomRequest(networkRequest, request.method, request.body);
  const std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owner(
      reply.data(), [](QNetworkReply* r) { r->deleteLater(); });

  bool timedOut = false;
  std::optional<ReplyLimits> phases;
  TimerHandle limit;
  if (d->limits) {
    phases.emplace(reply.data(), d->clock, d->limits->connect, d->limits->receive);
  } else {
    // The abort is posted, so the reply never finishes inside the timer.
    limit = d->clock.singleShot(ChatwootHttpClient::kTimeout, [&timedOut, reply] {
      timedOut = true;
      if (reply) QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
    });
  }
  QNetworkReply* const raw = reply.data();
  co_await raw;
  limit.cancel();
  if (phases) phases->stop();

  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (timedOut)
    throw HttpClientError(HttpErrorKind::receiveTimeout,
                          QStringLiteral("No answer within 60 s; the request was aborted."));
  if (phases && phases->timedOut())
    throw HttpClientError(*phases->timedOut(),
                          QStringLiteral("No progress within %1 ms; the request was aborted.")
                              .arg(phases->currentLimit().count()));
  if (status.isValid() && (status.toInt() < 200 || status.toInt() > 299)) {
    const QString reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    throw HttpClientError(HttpErrorKind::badResponse,
                          QStringLiteral("HTTP %1%2").arg(status.toInt()).arg(
                              reason.isEmpty() ? QString() : QLatin1Char(' ') + reason),
                          status.toInt());
  }
  if (reply->error() != QNetworkReply::NoError)
    throw HttpClientError(httpErrorKindOf(reply->error()), reply->errorString());
  co_return ChatwootHttpResponse{status.isValid() ? status.toInt() : 0, reply->readAll()};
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
