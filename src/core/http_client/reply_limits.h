#pragma once

#include "core/async/clock.h"
#include "core/http_client/http_client_error.h"

#include <QObject>
#include <QPointer>
#include <QtGlobal>

#include <optional>

class QNetworkReply;

namespace velmorin {

/// What an answer read from outside is. Every kind has one bound (replyBound()).
enum class ReplyKind {
  backendApi,       // backend REST answers, the update metadata among them
  backendRealtime,  // one message of the backend's realtime channel
  helpDeskApi,      // help desk REST answers
  helpDeskPush,     // one message of the help desk's push channel
  linkPreview,      // the page behind a link in a chat message
  ipLookup,         // geo-IP and exit-IP answers
  dnsOverHttps,     // one DNS-over-HTTPS JSON answer
  updateDownload,   // the update installer
  updateSignature,  // the installer's detached signature
};

/// The most an answer of a kind may hold, and the longest it may take from the request to its
/// last byte (on top of the limits of each phase).
struct ReplyBound {
  qint64 maxBytes;
  Millis maxDuration;
};

/// The bounds of all answers from outside, stated in one place. A peer that sends more, or sends
/// for longer, is either broken or hostile: the reply is aborted and the request fails, so that
/// no answer can hold memory or a request without end.
ReplyBound replyBound(ReplyKind kind);

/// Bounds a network reply on a clock: connecting (until the request is sent) by `connectLimit`,
/// then the wait for each next sign of progress by `receiveLimit`; every sign of progress
/// (connecting, request sent, headers, data up or down) starts that limit again. The whole reply
/// is further bounded by its kind's size and duration (a declared Content-Length above the size
/// ends it before the body). When a limit is hit the reply is aborted (posted: it never finishes
/// inside a signal or timer) and `failure()` says why. Lives on the stack of the request; not
/// copyable.
class ReplyLimits {
 public:
  ReplyLimits(QNetworkReply* reply, Clock& clock, Millis connectLimit, Millis receiveLimit,
              ReplyKind kind);
  ReplyLimits(const ReplyLimits&) = delete;
  ReplyLimits& operator=(const ReplyLimits&) = delete;

  /// connectionTimeout or receiveTimeout once a phase limit or the duration ran out.
  std::optional<HttpErrorKind> timedOut() const { return timedOut_; }
  /// Whether the answer was larger than its kind allows.
  bool tooLarge() const { return tooLarge_; }
  /// The error for a limit that was hit, with a text naming the limit; nothing otherwise.
  std::optional<HttpClientError> failure() const;
  /// The limit of the phase the reply is in.
  Millis currentLimit() const { return requestSent_ ? receiveLimit_ : connectLimit_; }
  const ReplyBound& bound() const { return bound_; }
  /// Aborts the reply from the event loop (for cancellations).
  void abortLater() const;
  /// Ends the limits (the reply finished).
  void stop();

 private:
  void restart();
  void checkSize(qint64 bytes);

  QPointer<QNetworkReply> reply_;
  Clock& clock_;
  Millis connectLimit_;
  Millis receiveLimit_;
  ReplyBound bound_;
  bool requestSent_ = false;
  bool tooLarge_ = false;
  bool durationOut_ = false;
  std::optional<HttpErrorKind> timedOut_;
  TimerHandle limit_;
  TimerHandle duration_;
  QObject context_;
};

/// "15 s", "2 s", "500 ms".
QString durationText(Millis d);

/// The error of a reply that finished: its network error, or, when it carries none, an answer
/// shorter than its declared Content-Length (the network layer lets a connection that stays open
/// run into a time-out, and some paths end a cut-off body without error). Nothing for a whole
/// answer. `bodyBytes` is the size of the body read.
std::optional<HttpClientError> cutOffError(const QNetworkReply& reply, qint64 bodyBytes);

}  // namespace velmorin
