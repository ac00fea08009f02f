#pragma once

#include "core/async/clock.h"
#include "core/async/subscription.h"
#include "core/http_client/reply_limits.h"
#include "core/state/clock_provider.h"
#include "core/state/provider.h"
#include "supportdesk/ui/link_preview.h"

#include <QCoroTask>
#include <QHostAddress>
#include <QList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace velmorin {
class MixedPortSource;
}

namespace velmorin::supportdesk {

/// Whether an address is one a link in a chat message may make the client connect to: not
/// loopback, private (RFC 1918, shared 100.64/10), link-local, unique-local, multicast,
/// broadcast, unspecified or "this network" (also as an IPv4-mapped IPv6 address).
bool isPublicAddress(const QHostAddress& address);

/// Where a redirect of the page at `from` leads: its "Location" header resolved against `from`,
/// when that is an http(s) address; nothing otherwise.
std::optional<QUrl> redirectTarget(const QUrl& from, const QByteArray& location);

/// Fetches the page of a link in a chat message and reads its preview. Only http(s) pages are
/// fetched, and only from public addresses: the host is resolved first, and the request goes
/// to the very address that was checked (with the name in the Host header and for TLS), so a
/// DNS answer cannot steer it elsewhere; redirects are followed by hand the same way, only to
/// http(s), at most 5. The answer must be an HTML page no larger than `maxBytes`, and the whole
/// fetch ends after `timeout` (on the clock). While the engine's mixed port is open (connected)
/// the request goes through it. Anything else (also any failure) gives no preview. UI thread
/// only.
class LinkPreviewFetcher {
 public:
  struct Limits {
    qint64 maxBytes = replyBound(ReplyKind::linkPreview).maxBytes;
    Millis timeout = replyBound(ReplyKind::linkPreview).maxDuration;
  };
  static constexpr int kMaxRedirects = 5;
  /// The addresses of a host name; none when it does not resolve.
  using Resolver = std::function<QCoro::Task<QList<QHostAddress>>(QString host)>;
  /// Which addresses may be fetched from.
  using AddressPolicy = std::function<bool(const QHostAddress&)>;

  explicit LinkPreviewFetcher(Clock& clock);
  LinkPreviewFetcher(Clock& clock, Limits limits, Resolver resolver = {},
                     AddressPolicy policy = {});
  ~LinkPreviewFetcher();
  LinkPreviewFetcher(const LinkPreviewFetcher&) = delete;
  LinkPreviewFetcher& operator=(const LinkPreviewFetcher&) = delete;

  /// Sends the following fetches through the mixed port while it is open (1 to 65535).
  void followMixedPort(MixedPortSource& source);

  /// The preview of `link`, or none.
  QCoro::Task<std::optional<LinkPreview>> fetch(QString link);

  struct Shared;

 private:
  Clock& clock_;
  Limits limits_;
  std::shared_ptr<Shared> shared_;
  Subscription mixedPort_;
};

/// The fetcher of the chat screen: public addresses only, through the mixed port when the
/// container has one.
std::shared_ptr<LinkPreviewFetcher> makeLinkPreviewFetcher(Ref& ref);

inline const auto linkPreviewFetcherProvider = Provider<std::shared_ptr<LinkPreviewFetcher>>(
    "linkPreviewFetcherProvider", makeLinkPreviewFetcher);

}  // namespace velmorin::supportdesk
