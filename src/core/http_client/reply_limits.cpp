#include "core/http_client/reply_limits.h"

#include "core/http_client/network_error_kind.h"

#include <QChildEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QMetaMethod>
#include <QNetworkReply>
#include <QThread>

#include <utility>

namespace velmorin {

namespace {
constexpr qint64 KiB = 1024;
constexpr qint64 MiB = 1024 * KiB;
}  // namespace

ReplyBound replyBound(ReplyKind kind) {
  switch (kind) {
    // Account, sessions, plans and settings documents are a few KiB; lists stay far below this.
    case ReplyKind::backendApi:
      return {4 * MiB, Millis(60000)};
    // One event carries one document.
    case ReplyKind::backendRealtime:
      return {1 * MiB, Millis(60000)};
    // A page of conversation messages with their attachment records.
    case ReplyKind::helpDeskApi:
      return {8 * MiB, Millis(60000)};
    // One push event carries one message record.
    case ReplyKind::helpDeskPush:
      return {256 * KiB, Millis(60000)};
    // Only the head of a page is read; a larger page is no page worth previewing.
    case ReplyKind::linkPreview:
      return {1 * MiB, Millis(10000)};
    // A small JSON object with an address and a place.
    case ReplyKind::ipLookup:
      return {64 * KiB, Millis(30000)};
    // A handful of address records.
    case ReplyKind::dnsOverHttps:
      return {64 * KiB, Millis(6000)};
    // The installer is tens of MiB; the duration allows slow links, stalls end by phase limits.
    case ReplyKind::updateDownload:
      return {512 * MiB, Millis(2 * 3600 * 1000)};
    // Base64 of 64 bytes.
    case ReplyKind::updateSignature:
      return {4 * KiB, Millis(60000)};
  }
  return {1 * MiB, Millis(60000)};
}

QString durationText(Millis d) {
  if (d.count() % 1000 == 0) return QStringLiteral("%1 s").arg(d.count() / 1000);
  return QStringLiteral("%1 ms").arg(d.count());
}

QNetworkReply* startCapped(QNetworkRequest request,
                           const std::function<QNetworkReply*(const QNetworkRequest&)>& start) {
  request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
  // The worker of a request without a body is made and started inside `start`.
  const reply_detail::WorkerWatch watch;
  QNetworkReply* const reply = start(request);
  if (reply) reply->setReadBufferSize(kReplyReadBuffer);
  return reply;
}

namespace reply_detail {

namespace {

// Qt's object for one request on the network thread (QNetworkReplyHttpImpl's worker).
bool isHttpWorker(const QObject* object) {
  return qstrcmp(object->metaObject()->className(), "QHttpThreadDelegate") == 0;
}

// A child of one request's worker, moved with it to the network thread: when the worker makes
// its request there (the connection's reply becomes its child), gives it the cap at once, by the
// slot its reply's own setReadBufferSize() reaches it through. The answer is read after that.
class WorkerCap final : public QObject {
 public:
  explicit WorkerCap(QObject* worker) : QObject(worker) { worker->installEventFilter(this); }

 protected:
  bool eventFilter(QObject* worker, QEvent* event) override {
    if (event->type() == QEvent::ChildAdded && static_cast<QChildEvent*>(event)->child() != this)
      QMetaObject::invokeMethod(worker, "readBufferSizeChanged", Qt::DirectConnection,
                                Q_ARG(qint64, kReplyReadBuffer));
    return false;
  }
};

}  // namespace

WorkerWatch::WorkerWatch(QNetworkReply* reply) : reply_(reply), anyWorker_(reply == nullptr) {
  // The application's filters see the events of its own thread, where the readers run.
  QCoreApplication* const app = QCoreApplication::instance();
  if (app && QThread::currentThread() == app->thread()) {
    app->installEventFilter(this);
    watching_ = true;
  }
}

WorkerWatch::~WorkerWatch() {
  if (watching_) QCoreApplication::instance()->removeEventFilter(this);
}

bool WorkerWatch::eventFilter(QObject* watched, QEvent* event) {
  // Sent to a worker on this thread right before it moves, after it was tied to its reply.
  if (event->type() == QEvent::ThreadChange && isHttpWorker(watched) &&
      (anyWorker_ || isWorkerOfReply(watched)))
    new WorkerCap(watched);
  return false;
}

bool WorkerWatch::isWorkerOfReply(QObject* worker) const {
  if (!reply_) return false;
  const QMetaObject* const replyMeta = reply_->metaObject();
  const QMetaObject* const workerMeta = worker->metaObject();
  const int aborts = replyMeta->indexOfSignal("abortHttpRequest()");
  const int abort = workerMeta->indexOfSlot("abortRequest()");
  if (aborts < 0 || abort < 0) return false;
  // The reply's abort is tied to its own worker already: a unique tie of the same pair is
  // refused for that worker only.
  const QMetaObject::Connection probe = QObject::connect(
      reply_, replyMeta->method(aborts), worker, workerMeta->method(abort), Qt::UniqueConnection);
  if (!probe) return true;
  QObject::disconnect(probe);
  return false;
}

ReadBufferCap::ReadBufferCap(QNetworkReply* reply) : watch_(reply) {
  if (reply) reply->setReadBufferSize(kReplyReadBuffer);
}

}  // namespace reply_detail

CappedBody::CappedBody(QNetworkReply* reply, qint64 maxBytes, std::function<void()> tooLarge,
                       Reading reading)
    : reply_(reply), maxBytes_(maxBytes), tooLarge_(std::move(tooLarge)), cap_(reply) {
  collecting_ = reading == Reading::collect;
  if (collecting_) QObject::connect(reply, &QIODevice::readyRead, &context_, [this] { drain(); });
}

void CappedBody::drain() {
  if (collecting_) body_ += read();
}

QByteArray CappedBody::read() {
  // An aborted reply is closed: it holds nothing more to read.
  if (!reply_ || overflowed_ || !reply_->isOpen()) return {};
  QByteArray piece = reply_->readAll();
  count_ += piece.size();
  if (count_ > maxBytes_) {
    overflowed_ = true;
    body_.clear();
    if (tooLarge_) tooLarge_();
    return {};
  }
  return piece;
}

QByteArray CappedBody::take() {
  body_ += read();
  return std::exchange(body_, QByteArray());
}

ReplyLimits::ReplyLimits(QNetworkReply* reply, Clock& clock, Millis connectLimit,
                         Millis receiveLimit, ReplyKind kind, CappedBody::Reading reading)
    : reply_(reply),
      clock_(clock),
      connectLimit_(connectLimit),
      receiveLimit_(receiveLimit),
      bound_(replyBound(kind)),
      body_(
          reply, bound_.maxBytes, [this] { checkSize(bound_.maxBytes + 1); }, reading) {
  restart();
  duration_ = clock_.singleShot(bound_.maxDuration, [this] {
    durationOut_ = true;
    timedOut_ = HttpErrorKind::receiveTimeout;
    abortLater();
  });
  const auto restartLimit = [this] { restart(); };
  QObject::connect(reply, &QNetworkReply::socketStartedConnecting, &context_, restartLimit);
  QObject::connect(reply, &QNetworkReply::requestSent, &context_, [this] {
    requestSent_ = true;
    restart();
  });
  QObject::connect(reply, &QNetworkReply::metaDataChanged, &context_, [this] {
    // The answer's head came: the request was out even when its own signal is still queued.
    requestSent_ = answering_ = true;
    restart();
    const QVariant length =
        reply_ ? reply_->header(QNetworkRequest::ContentLengthHeader) : QVariant();
    if (length.isValid()) checkSize(length.toLongLong());
  });
  // Progress only restarts the phase limit: the body is counted as it is read (CappedBody).
  QObject::connect(reply, &QNetworkReply::downloadProgress, &context_, [this] {
    requestSent_ = answering_ = true;
    restart();
  });
  QObject::connect(reply, &QNetworkReply::uploadProgress, &context_, restartLimit);
}

void ReplyLimits::checkSize(qint64 bytes) {
  if (bytes <= bound_.maxBytes || tooLarge_ || timedOut_) return;
  tooLarge_ = true;
  limit_.cancel();
  duration_.cancel();
  abortLater();
}

void ReplyLimits::stop() {
  limit_.cancel();
  duration_.cancel();
  body_.drain();
}

std::optional<HttpClientError> ReplyLimits::failure(const QString& what) const {
  if (tooLarge_)
    return HttpClientError(HttpErrorKind::badResponse,
                           QStringLiteral("The answer is larger than %1 bytes; the %2 was aborted.")
                               .arg(bound_.maxBytes)
                               .arg(what));
  if (!timedOut_) return std::nullopt;
  if (durationOut_)
    return HttpClientError(*timedOut_,
                           QStringLiteral("The answer took longer than %1; the %2 was aborted.")
                               .arg(durationText(bound_.maxDuration), what));
  // The text names the phase that ran out: connecting, waiting for the answer, or its data.
  QString text;
  if (timedOut_ == HttpErrorKind::connectionTimeout) {
    text = QStringLiteral("No connection within %1; the %2 was aborted.");
  } else if (timedOutAnswering_) {
    text = QStringLiteral("No data within %1; the %2 was aborted.");
  } else {
    text = QStringLiteral("No answer within %1; the %2 was aborted.");
  }
  return HttpClientError(*timedOut_, text.arg(durationText(timedOutAfter_), what));
}

void ReplyLimits::abortLater() const {
  if (reply_) QMetaObject::invokeMethod(reply_, &QNetworkReply::abort, Qt::QueuedConnection);
}

void ReplyLimits::restart() {
  if (tooLarge_ || timedOut_) return;
  limit_ = clock_.singleShot(currentLimit(), [this] {
    timedOut_ = requestSent_ ? HttpErrorKind::receiveTimeout : HttpErrorKind::connectionTimeout;
    timedOutAnswering_ = answering_;
    timedOutAfter_ = currentLimit();
    duration_.cancel();
    abortLater();
  });
}

std::optional<HttpClientError> cutOffError(const QNetworkReply& reply, qint64 bodyBytes) {
  if (reply.error() != QNetworkReply::NoError)
    return HttpClientError(httpErrorKindOf(reply.error()), reply.errorString());
  const QVariant length = reply.header(QNetworkRequest::ContentLengthHeader);
  // A body the network layer decoded has another size than the declared one.
  if (!length.isValid() || reply.hasRawHeader("Content-Encoding")) return std::nullopt;
  if (bodyBytes >= length.toLongLong()) return std::nullopt;
  return HttpClientError(HttpErrorKind::connectionError,
                         QStringLiteral("The answer ended after %1 of its %2 bytes.")
                             .arg(bodyBytes)
                             .arg(length.toLongLong()));
}

}  // namespace velmorin
