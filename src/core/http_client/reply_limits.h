#pragma once

#include "core/async/clock.h"
#include "core/http_client/http_client_error.h"

#include <QObject>
#include <QPointer>
#include <QtGlobal>

#include <functional>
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

/// How much of an answer the network layer may hold unread. Bytes are counted where the reader
/// takes them out of that buffer: at full speed the network layer's own progress signals come
/// too late to bound anything, while a capped buffer makes it stop reading from the socket.
inline constexpr qint64 kReplyReadBuffer = 256 * 1024;

namespace reply_detail {
/// Gives a reply's network layer the read buffer cap each time it starts a request. The cap
/// reaches the network thread only once the request's worker there exists, and a request with a
/// body, like every redirect, gets its worker after the reply was made: the cap is given again
/// after the reply's own signal that starts the worker (Qt's HTTP reply has one).
class ReadBufferCap : public QObject {
  Q_OBJECT

 public:
  explicit ReadBufferCap(QNetworkReply* reply);

 public Q_SLOTS:
  void apply();

 private:
  QPointer<QNetworkReply> reply_;
};
}  // namespace reply_detail

/// Reads a reply's body as it comes, through a read buffer of kReplyReadBuffer, and counts it:
/// beyond `maxBytes` it calls `tooLarge` once (the reply is not read on). Collects the body
/// unless the caller reads it itself with read(). Not copyable.
class CappedBody {
 public:
  enum class Reading { collect, byCaller };
  CappedBody(QNetworkReply* reply, qint64 maxBytes, std::function<void()> tooLarge,
             Reading reading = Reading::collect);
  CappedBody(const CappedBody&) = delete;
  CappedBody& operator=(const CappedBody&) = delete;

  /// What the reply holds now, counted (empty once the bound was passed).
  QByteArray read();
  /// The collected body with what the reply still holds.
  QByteArray take();
  /// Collects what the reply still holds (Reading::collect); may find the bound passed.
  void drain();
  /// Bytes read so far.
  qint64 count() const { return count_; }
  bool overflowed() const { return overflowed_; }

 private:
  QPointer<QNetworkReply> reply_;
  qint64 maxBytes_;
  std::function<void()> tooLarge_;
  QByteArray body_;
  qint64 count_ = 0;
  bool overflowed_ = false;
  bool collecting_ = false;
  QObject context_;
  reply_detail::ReadBufferCap cap_;
};

/// Bounds a network reply on a clock: connecting (until the request is sent) by `connectLimit`,
/// then the wait for each next sign of progress by `receiveLimit`; every sign of progress
/// (connecting, request sent, headers, data up or down) starts that limit again. The whole reply
/// is further bounded by its kind's size and duration (a declared Content-Length above the size
/// ends it before the body; the body is counted as it is read, through a CappedBody). When a
/// limit is hit the reply is aborted (posted: it never finishes inside a signal or timer) and
/// `failure()` says why. Lives on the stack of the request; not copyable.
class ReplyLimits {
 public:
  ReplyLimits(QNetworkReply* reply, Clock& clock, Millis connectLimit, Millis receiveLimit,
              ReplyKind kind, CappedBody::Reading reading = CappedBody::Reading::collect);
  ReplyLimits(const ReplyLimits&) = delete;
  ReplyLimits& operator=(const ReplyLimits&) = delete;

  /// connectionTimeout or receiveTimeout once a phase limit or the duration ran out.
  std::optional<HttpErrorKind> timedOut() const { return timedOut_; }
  /// Whether the answer was larger than its kind allows.
  bool tooLarge() const { return tooLarge_; }
  /// The error for a limit that was hit, with a text naming the limit and the phase it ran out
  /// in (connecting, waiting for the answer, its data), and that the `what` was aborted; nothing
  /// otherwise.
  std::optional<HttpClientError> failure(const QString& what = QStringLiteral("request")) const;
  /// The limit of the phase the reply is in.
  Millis currentLimit() const { return requestSent_ ? receiveLimit_ : connectLimit_; }
  const ReplyBound& bound() const { return bound_; }
  /// Aborts the reply from the event loop (for cancellations).
  void abortLater() const;
  /// Ends the limits (the reply finished); a collected body takes what the reply still holds,
  /// which may still pass the size bound (then `failure()` says so).
  void stop();
  /// The body read so far with what the reply still holds (Reading::collect).
  QByteArray takeBody() { return body_.take(); }
  /// What the reply holds now, counted against the bound (Reading::byCaller).
  QByteArray read() { return body_.read(); }

 private:
  void restart();
  void checkSize(qint64 bytes);

  QPointer<QNetworkReply> reply_;
  Clock& clock_;
  Millis connectLimit_;
  Millis receiveLimit_;
  ReplyBound bound_;
  bool requestSent_ = false;
  bool answering_ = false;  // the answer's head or data came
  bool timedOutAnswering_ = false;
  Millis timedOutAfter_{0};
  bool tooLarge_ = false;
  bool durationOut_ = false;
  std::optional<HttpErrorKind> timedOut_;
  TimerHandle limit_;
  TimerHandle duration_;
  QObject context_;
  CappedBody body_;
};

/// "15 s", "2 s", "500 ms".
QString durationText(Millis d);

/// The error of a reply that finished: its network error, or, when it carries none, an answer
/// shorter than its declared Content-Length (the network layer lets a connection that stays open
/// run into a time-out, and some paths end a cut-off body without error). Nothing for a whole
/// answer. `bodyBytes` is the size of the body read.
std::optional<HttpClientError> cutOffError(const QNetworkReply& reply, qint64 bodyBytes);

}  // namespace velmorin
