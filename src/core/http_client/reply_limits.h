#pragma once

#include "core/async/clock.h"
#include "core/http_client/http_client_error.h"

#include <QObject>
#include <QPointer>

#include <optional>

class QNetworkReply;

namespace velmorin {

/// Bounds the phases of a network reply on a clock: connecting (until the request is sent) by
/// `connectLimit`, then the wait for each next sign of progress by `receiveLimit`. Every sign of
/// progress (connecting, request sent, headers, data up or down) starts the limit again. When a
/// limit runs out the reply is aborted (posted: it never finishes inside the timer) and
/// `timedOut()` names the phase. Lives on the stack of the request; not copyable.
class ReplyLimits {
 public:
  ReplyLimits(QNetworkReply* reply, Clock& clock, Millis connectLimit, Millis receiveLimit);
  ReplyLimits(const ReplyLimits&) = delete;
  ReplyLimits& operator=(const ReplyLimits&) = delete;

  /// connectionTimeout or receiveTimeout once a limit ran out.
  std::optional<HttpErrorKind> timedOut() const { return timedOut_; }
  /// The limit of the phase the reply is in.
  Millis currentLimit() const { return requestSent_ ? receiveLimit_ : connectLimit_; }
  /// Aborts the reply from the event loop (for cancellations).
  void abortLater() const;
  /// Ends the limits (the reply finished).
  void stop() { limit_.cancel(); }

 private:
  void restart();

  QPointer<QNetworkReply> reply_;
  Clock& clock_;
  Millis connectLimit_;
  Millis receiveLimit_;
  bool requestSent_ = false;
  std::optional<HttpErrorKind> timedOut_;
  TimerHandle limit_;
  QObject context_;
};

}  // namespace velmorin
