#pragma once

#include "core/async/clock.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace velmorin::supportdesk {

struct ChatwootHttpRequest {
  QByteArray method = "GET";
  /// Below the base URL; may hold the path placeholders until it is prepared.
  QString path;
  /// Empty: no body.
  QByteArray contentType;
  QByteArray body;
};

struct ChatwootHttpResponse {
  int statusCode = 0;
  QByteArray body;
};

/// The help-desk's HTTP client: requests below one base URL, each first passed through the
/// interceptor (when set), each bounded by 60 s on the clock (or by its phase limits). Throws
/// velmorin::HttpClientError: a status outside 200..299 (badResponse, the status as statusCode and
/// in the message), a connection failure, the time-out, or the interceptor's rejection (unknown,
/// its message). UI thread only.
class ChatwootHttpClient {
 public:
  static constexpr Millis kTimeout{60000};
  using Interceptor = std::function<QCoro::Task<ChatwootHttpRequest>(ChatwootHttpRequest)>;

  /// Limits of connecting and of the wait for each next sign of progress of the answer.
  struct PhaseLimits {
    Millis connect;
    Millis receive;
  };

  /// Without phase limits each request as a whole is bounded by kTimeout.
  explicit ChatwootHttpClient(QString baseUrl, Clock& clock = Clock::system(),
                              Interceptor interceptor = {},
                              std::optional<PhaseLimits> limits = std::nullopt);
  ~ChatwootHttpClient();
  ChatwootHttpClient(const ChatwootHttpClient&) = delete;
  ChatwootHttpClient& operator=(const ChatwootHttpClient&) = delete;

  QCoro::Task<ChatwootHttpResponse> send(ChatwootHttpRequest request);
  const QString& baseUrl() const;

  struct Impl;  // shared with the requests on the wire

 private:
  std::shared_ptr<Impl> d_;
};

}  // namespace velmorin::supportdesk
