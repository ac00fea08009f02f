#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <array>
#include <functional>
#include <memory>
#include <optional>

#include "core/async/clock.h"
#include "core/async/subscription.h"
#include "core/http_client/cancel_token.h"
#include "core/http_client/reply_limits.h"

namespace velmorin {

class LogSink;

/// A successful answer (status 2xx).
struct HttpResponse {
  int statusCode = 0;
  QByteArray body;
  QList<QPair<QByteArray, QByteArray>> headers;
  QUrl url;  // after redirects
};

/// The engine's local mixed port, which the client routes its requests through.
class MixedPortSource {
 public:
  virtual ~MixedPortSource() = default;
  /// Calls `onPort` at once with the current port and again after every change, as long as the
  /// returned subscription is kept.
  virtual Subscription watchMixedPort(std::function<void(int)> onPort) = 0;
};

/// What a client does beyond the defaults.
struct HttpClientOptions {
  /// Limit of each phase: connecting, sending, receiving.
  Millis timeout{15000};
  /// Writes every request line and the status line of its answer to the log (debug), never
  /// headers or bodies: answers may hold the user's address and place.
  bool logRequests = false;
  /// What the answers are, for their size and duration bound.
  ReplyKind kind = ReplyKind::ipLookup;
};

/// The one HTTP client for the client's small outward requests. Sends the user agent, bounds
/// connecting, sending and receiving by 15 s each (another limit through the options), retries
/// transient failures 3 times after 1, 2 and 3 s, and goes through the engine's local proxy port
/// first, directly when nothing listens there. Failures are thrown as HttpClientError. UI thread
/// only.
class AppHttpClient {
 public:
  static constexpr Millis kTimeout = HttpClientOptions{}.timeout;
  static constexpr std::array<Millis, 3> kRetryDelays{Millis(1000), Millis(2000), Millis(3000)};

  explicit AppHttpClient(QString userAgent, Clock& clock = Clock::system(), LogSink* log = nullptr,
                         HttpClientOptions options = {});
  ~AppHttpClient();
  AppHttpClient(const AppHttpClient&) = delete;
  AppHttpClient& operator=(const AppHttpClient&) = delete;

  /// GET of `url`. A URL with user information ("u:p@") sends it as Basic authorisation.
  /// Throws HttpClientError after the retries; badResponse carries the status.
  QCoro::Task<HttpResponse> get(QString url, CancelToken cancelToken = {});

  /// Routes the following requests through the HTTP proxy on 127.0.0.1:`port`, falling back to a
  /// direct connection when it cannot be reached.
  void setProxyPort(int port);

  /// Follows the engine's mixed port: setProxyPort() now and on every change.
  void followMixedPort(MixedPortSource& source);

  /// Whether an HTTP status is retried.
  static bool isRetriedStatus(int status);

 private:
  struct Impl;
  std::unique_ptr<Impl> d_;
};

}  // namespace velmorin
