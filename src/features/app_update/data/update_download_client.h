#pragma once

#include "core/async/clock.h"
#include "core/http_client/cancel_token.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace velmorin {

class Logger;

/// The installer download's own HTTP client (no proxy, nothing shared with other requests):
/// 15 s to connect, 30 s at most between two pieces of an answer, both on the clock. Follows
/// redirects that stay as safe (never https to http), asks for unencoded bodies
/// ("Accept-Encoding: identity"). Failures are thrown as HttpClientError; a cancellation through
/// the token as its `cancel` kind. UI thread only.
class UpdateDownloadClient {
 public:
  static constexpr Millis kConnectTimeout{15000};
  static constexpr Millis kReceiveTimeout{30000};
  /// Bytes in the partial file so far, and the size of the whole file when known.
  using Progress = std::function<void(qint64 received, std::optional<qint64> total)>;

  UpdateDownloadClient(QString userAgent, Clock& clock, const Logger& log);
  ~UpdateDownloadClient();
  UpdateDownloadClient(const UpdateDownloadClient&) = delete;
  UpdateDownloadClient& operator=(const UpdateDownloadClient&) = delete;

  /// One attempt: fetches `url` into the partial file at `partPath`, resuming from its size with
  /// a range request. A server that ignores the range restarts the file; a range answer that
  /// does not continue the file, or a 416 that does not confirm its size, deletes it and asks
  /// for the whole file once. Fails with connectionError "Incomplete download: n of total bytes"
  /// when the size is known and the file does not reach it.
  QCoro::Task<> fetchToFile(QUrl url, QString partPath, Progress onProgress, CancelToken token);

  /// A small answer (the installer's signature): the body of a 200, at most `limit` bytes.
  QCoro::Task<QByteArray> fetchSmall(QUrl url, qint64 limit, CancelToken token);

 private:
  struct Impl;
  std::unique_ptr<Impl> d_;
};

}  // namespace velmorin
