#pragma once

#include "core/async/clock.h"
#include "core/http_client/http_client_error.h"

#include <QNetworkRequest>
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

/// Starts `request` through `start` (which calls the network access manager) so that the cap
/// holds from the answer's first byte: every reader of an answer from outside starts its request
/// with it, then reads the answer through a CappedBody (or ReplyLimits). The request goes out as
/// HTTP/1.1, over TLS too, where Qt would otherwise offer HTTP/2: Qt's HTTP/2 reader takes DATA
/// frames past the read buffer cap and header blocks (CONTINUATION frames) without any bound, so
/// no bound of an answer would hold there. None of the peers needs HTTP/2.
///
///   QNetworkReply* reply =
///       startCapped(request, [&](const QNetworkRequest& r) { return manager.get(r); });
QNetworkReply* startCapped(QNetworkRequest request,
                           const std::function<QNetworkReply*(const QNetworkRequest&)>& start);

namespace reply_detail {
/// Gives the network thread's side of the requests that start while it lives the read buffer
/// cap in that thread, the moment it sends its request there.
///
/// Qt's HTTP reply hands its request to a worker object that it makes on this thread and then
/// moves to the network thread; its own cap reaches that worker only through a queued signal
/// after the worker was told to start. When this thread runs on late (a busy machine), the
/// worker connects, sends and reads the answer before that: without the cap it takes the body
/// as fast as the peer sends, in one loop that does not return to its event loop while data
/// keeps coming, so that neither the cap nor the reply's abort ever reaches it and the
/// connection stays open for as long as the peer sends. So the worker gets the cap in its own
/// thread, from a child that watches it, when the request is made there.
///
/// Watches this thread's events (Qt moves each worker here just before it starts it): without a
/// reply, for every worker that starts meanwhile (a start by startCapped(), which is immediate
/// for a request without a body); with one, for the workers of that reply (a request with a body
/// starts on the next turn of the loop, and each redirect anew).
class WorkerWatch final : public QObject {
 public:
  explicit WorkerWatch(QNetworkReply* reply = nullptr);
  ~WorkerWatch() override;
  WorkerWatch(const WorkerWatch&) = delete;
  WorkerWatch& operator=(const WorkerWatch&) = delete;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool isWorkerOfReply(QObject* worker) const;

  QPointer<QNetworkReply> reply_;
  bool anyWorker_;
  bool watching_ = false;
};

/// Caps a reply's read buffer, and the buffer of each request it starts later on the network
/// thread (see WorkerWatch).
class ReadBufferCap {
 public:
  explicit ReadBufferCap(QNetworkReply* reply);

 private:
  WorkerWatch watch_;
};
}  // namespace reply_detail

/// Reads a reply's body as it comes, through a read buffer of kReplyReadBuffer, and counts it:
/// beyond `maxBytes` it calls `tooLarge` once (the reply is not read on). Collects the body
/// unless the caller reads it itself with read(); reads nothing of a reply that was closed
/// (aborted). Made right after the reply's start (startCapped()). Not copyable.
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
