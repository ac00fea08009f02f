#include "supportdesk/ui/link_preview_fetcher.h"

#include "core/async/completer.h"
#include "core/async/timeout.h"
#include "core/http_client/http_client_provider.h"
#include "core/http_client/reply_limits.h"
#include "supportdesk/ui/chat_messages.h"

#include <QCoroNetworkReply>
#include <QHostInfo>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <functional>

namespace velmorin::supportdesk {

bool isPublicAddress(const QHostAddress& given) {
  if (given.isNull()) return false;
  QHostAddress address = given;
  bool mapped = false;
  const quint32 v4 = given.toIPv4Address(&mapped);
  if (mapped) address = QHostAddress(v4);  // also "::ffff:a.b.c.d"
  if (address.isLoopback() || address.isLinkLocal() || address.isMulticast() ||
      address.isBroadcast() || address.isUniqueLocalUnicast() || address.isSiteLocal())
    return false;
  static const QList<QPair<QHostAddress, int>> kNotPublic = {
      QHostAddress::parseSubnet(QStringLiteral("0.0.0.0/8")),
      QHostAddress::parseSubnet(QStringLiteral("10.0.0.0/8")),
      QHostAddress::parseSubnet(QStringLiteral("100.64.0.0/10")),
      QHostAddress::parseSubnet(QStringLiteral("172.16.0.0/12")),
      QHostAddress::parseSubnet(QStringLiteral("192.168.0.0/16")),
      QHostAddress::parseSubnet(QStringLiteral("::/128")),
  };
  for (const auto& subnet : kNotPublic)
    if (address.isInSubnet(subnet)) return false;
  return true;
}

std::optional<QUrl> redirectTarget(const QUrl& from, const QByteArray& location) {
  const QUrl relative = QUrl::fromEncoded(location.trimmed(), QUrl::StrictMode);
  if (location.trimmed().isEmpty() || !relative.isValid()) return std::nullopt;
  const QUrl to = from.resolved(relative);
  if (!isWebUrl(to.toString()) || to.host().isEmpty()) return std::nullopt;
  return to;
}

namespace {

QCoro::Task<QList<QHostAddress>> systemResolve(QString host) {
  Completer<QList<QHostAddress>> done;
  QHostInfo::lookupHost(host, [done](const QHostInfo& info) mutable {
    done.complete(info.error() == QHostInfo::NoError ? info.addresses() : QList<QHostAddress>{});
  });
  co_return co_await done.future();
}

bool isHtml(const QNetworkReply& reply) {
  const QByteArray type =
      reply.header(QNetworkRequest::ContentTypeHeader).toByteArray().trimmed().toLower();
  return type.startsWith("text/html") || type.startsWith("application/xhtml+xml");
}

bool isRedirect(int status) { return status >= 300 && status < 400; }

// "host" or "host:port" as the URL names it (IPv6 in brackets).
QByteArray hostHeader(const QUrl& url) {
  QByteArray host = url.host(QUrl::FullyEncoded).toUtf8();
  if (host.contains(':')) host = '[' + host + ']';
  if (url.port() != -1) host += ':' + QByteArray::number(url.port());
  return host;
}

}  // namespace

struct LinkPreviewFetcher::Shared {
  Resolver resolve;
  AddressPolicy allowed;
  std::shared_ptr<QNetworkAccessManager> direct = std::make_shared<QNetworkAccessManager>();
  std::shared_ptr<QNetworkAccessManager> proxied = std::make_shared<QNetworkAccessManager>();
  bool throughProxy = false;
};

LinkPreviewFetcher::LinkPreviewFetcher(Clock& clock) : LinkPreviewFetcher(clock, Limits{}) {}

LinkPreviewFetcher::LinkPreviewFetcher(Clock& clock, Limits limits, Resolver resolver,
                                       AddressPolicy policy)
    : clock_(clock), limits_(limits), shared_(std::make_shared<Shared>()) {
  shared_->resolve = resolver ? std::move(resolver) : Resolver(systemResolve);
  shared_->allowed = policy ? std::move(policy) : AddressPolicy(isPublicAddress);
  shared_->direct->setProxy(QNetworkProxy::NoProxy);
  shared_->direct->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
  shared_->proxied->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

LinkPreviewFetcher::~LinkPreviewFetcher() = default;

void LinkPreviewFetcher::followMixedPort(MixedPortSource& source) {
  mixedPort_ = source.watchMixedPort([shared = shared_](int port) {
    shared->throughProxy = port >= 1 && port <= 65535;
    if (shared->throughProxy)
      shared->proxied->setProxy(
          QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), quint16(port)));
  });
}

QCoro::Task<std::optional<LinkPreview>> LinkPreviewFetcher::fetch(QString link) {
  // Everything the fetch needs is copied before the first wait: the fetcher may go meanwhile.
  const std::shared_ptr<Shared> shared = shared_;
  Clock& clock = clock_;
  const Limits limits = limits_;
  if (!isWebUrl(link)) co_return std::nullopt;

  // The whole fetch, every lookup and redirect included, ends at the deadline.
  auto overdue = std::make_shared<bool>(false);
  auto current = std::make_shared<QPointer<QNetworkReply>>();
  const std::function<void()> abortNow = [current] {
    if (*current)
      QMetaObject::invokeMethod(current->data(), &QNetworkReply::abort, Qt::QueuedConnection);
  };
  TimerHandle deadline = clock.singleShot(limits.timeout, [overdue, abortNow] {
    *overdue = true;
    abortNow();
  });
  const auto started = clock.now();

  QUrl url(link);
  for (int hop = 0; hop <= kMaxRedirects; ++hop) {
    if (!isWebUrl(url.toString())) co_return std::nullopt;
    const QString host = url.host();
    QList<QHostAddress> addresses;
    if (const QHostAddress literal(host); !literal.isNull()) {
      addresses = {literal};
    } else {
      const Millis left =
          limits.timeout - std::chrono::duration_cast<Millis>(clock.now() - started);
      try {
        QCoro::Task<QList<QHostAddress>> lookup =
            withTimeout(shared->resolve(host), std::max(left, Millis(1)), clock);
        QList<QHostAddress> found = co_await std::move(lookup);
        addresses = std::move(found);
      } catch (const TimeoutError&) {
        co_return std::nullopt;
      }
    }
    // Every address of the name must be public: the one connected to is one of them.
    if (addresses.isEmpty() || *overdue) co_return std::nullopt;
    for (const QHostAddress& a : addresses)
      if (!shared->allowed(a)) co_return std::nullopt;

    QUrl target = url;
    target.setHost(addresses.first().toString());
    QNetworkRequest request(target);
    request.setRawHeader("Host", hostHeader(url));
    if (url.scheme() == QStringLiteral("https")) request.setPeerVerifyName(host);
    request.setRawHeader("Accept", "text/html,application/xhtml+xml");
    QNetworkAccessManager& manager = shared->throughProxy ? *shared->proxied : *shared->direct;
    QPointer<QNetworkReply> reply =
        startCapped(request, [&](const QNetworkRequest& r) { return manager.get(r); });
    *current = reply;
    const std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owner(
        reply.data(), [](QNetworkReply* r) { r->deleteLater(); });

    // Set when the fetch is given up (not a page, too large); the reply is then aborted from the
    // event loop, never inside its own signals.
    auto refused = std::make_shared<bool>(false);
    const std::function<void()> refuse = [refused, abortNow] {
      if (*refused) return;
      *refused = true;
      abortNow();
    };
    QNetworkReply* const raw = reply.data();
    QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, [raw, refuse, limits] {
      if (isRedirect(raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt())) return;
      const QVariant length = raw->header(QNetworkRequest::ContentLengthHeader);
      if (!isHtml(*raw) || (length.isValid() && length.toLongLong() > limits.maxBytes)) refuse();
    });
    // The body is counted as it is read, through a capped buffer.
    CappedBody body(raw, limits.maxBytes, refuse);
    co_await raw;
    if (*refused || *overdue || !reply) co_return std::nullopt;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (isRedirect(status)) {
      const std::optional<QUrl> next = redirectTarget(url, reply->rawHeader("Location"));
      if (!next) co_return std::nullopt;
      url = *next;
      continue;
    }
    if (reply->error() != QNetworkReply::NoError || !isHtml(*reply)) co_return std::nullopt;
    const QByteArray page = body.take();
    if (body.overflowed()) co_return std::nullopt;
    LinkPreview preview = readLinkPreview(page, url);
    if (preview.isEmpty()) co_return std::nullopt;
    preview.link = link;
    co_return preview;
  }
  co_return std::nullopt;
}

std::shared_ptr<LinkPreviewFetcher> makeLinkPreviewFetcher(Ref& ref) {
  auto fetcher = std::make_shared<LinkPreviewFetcher>(*ref.watch(clockProvider));
  // The app gives the engine's mixed port; a container without it (a preview of the chat alone)
  // fetches directly.
  std::shared_ptr<MixedPortSource> port;
  try {
    port = ref.watch(mixedPortSourceProvider);
  } catch (const std::exception&) {
  }
  if (port) fetcher->followMixedPort(*port);
  return fetcher;
}

}  // namespace velmorin::supportdesk
