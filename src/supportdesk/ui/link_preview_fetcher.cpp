#include "supportdesk/ui/link_preview_fetcher.h"

#include "supportdesk/ui/chat_messages.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

namespace velmorin::supportdesk {

LinkPreviewFetcher::LinkPreviewFetcher(Clock& clock) : LinkPreviewFetcher(clock, Limits{}) {}

LinkPreviewFetcher::LinkPreviewFetcher(Clock& clock, Limits limits)
    : clock_(clock), limits_(limits), manager_(std::make_shared<QNetworkAccessManager>()) {}

LinkPreviewFetcher::~LinkPreviewFetcher() = default;

namespace {

bool isHtml(const QNetworkReply& reply) {
  const QByteArray type =
      reply.header(QNetworkRequest::ContentTypeHeader).toByteArray().trimmed().toLower();
  return type.startsWith("text/html") || type.startsWith("application/xhtml+xml");
}

bool isRedirect(const QNetworkReply& reply) {
  const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  return status >= 300 && status < 400;
}

}  // namespace

QCoro::Task<std::optional<LinkPreview>> LinkPreviewFetcher::fetch(QString link) {
  // Everything the fetch needs is copied before the first wait: the fetcher may go meanwhile.
  const std::shared_ptr<QNetworkAccessManager> manager = manager_;
  Clock& clock = clock_;
  const Limits limits = limits_;
  if (!isWebUrl(link)) co_return std::nullopt;

  QNetworkRequest request{QUrl(link)};
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                       QNetworkRequest::UserVerifiedRedirectPolicy);
  request.setMaximumRedirectsAllowed(kMaxRedirects);
  request.setRawHeader("Accept", "text/html,application/xhtml+xml");
  QPointer<QNetworkReply> reply = manager->get(request);
  const std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owner(
      reply.data(), [](QNetworkReply* r) { r->deleteLater(); });

  // Set when the fetch is given up (a redirect elsewhere than http(s), not a page, too large,
  // too slow); the reply is then aborted from the event loop, never inside its own signals.
  auto refused = std::make_shared<bool>(false);
  const auto refuse = [refused, reply] {
    if (*refused) return;
    *refused = true;
    if (reply) QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
  };
  QNetworkReply* const raw = reply.data();
  QObject::connect(raw, &QNetworkReply::redirected, raw, [raw, refuse](const QUrl& to) {
    if (isWebUrl(to.toString()))
      Q_EMIT raw->redirectAllowed();
    else
      refuse();
  });
  QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, [raw, refuse, limits] {
    if (isRedirect(*raw)) return;
    const QVariant length = raw->header(QNetworkRequest::ContentLengthHeader);
    if (!isHtml(*raw) || (length.isValid() && length.toLongLong() > limits.maxBytes)) refuse();
  });
  QObject::connect(raw, &QNetworkReply::downloadProgress, raw,
                   [refuse, limits](qint64 received, qint64) {
                     if (received > limits.maxBytes) refuse();
                   });
  TimerHandle deadline = clock.singleShot(limits.timeout, refuse);

  co_await raw;
  deadline.cancel();
  if (*refused || !reply || reply->error() != QNetworkReply::NoError || !isHtml(*reply))
    co_return std::nullopt;
  const QByteArray body = reply->readAll();
  if (body.size() > limits.maxBytes) co_return std::nullopt;
  LinkPreview preview = readLinkPreview(body, reply->url());
  if (preview.isEmpty()) co_return std::nullopt;
  preview.link = link;
  co_return preview;
}

}  // namespace velmorin::supportdesk
