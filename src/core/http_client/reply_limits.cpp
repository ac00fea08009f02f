#include "core/http_client/reply_limits.h"

#include <QNetworkReply>

namespace velmorin {

ReplyLimits::ReplyLimits(QNetworkReply* reply, Clock& clock, Millis connectLimit, Millis receiveLimit)
    : reply_(reply), clock_(clock), connectLimit_(connectLimit), receiveLimit_(receiveLimit) {
  restart();
  const auto restartLimit = [this] { restart(); };
  QObject::connect(reply, &QNetworkReply::socketStartedConnecting, &context_, restartLimit);
  QObject::connect(reply, &QNetworkReply::requestSent, &context_, [this] {
    requestSent_ = true;
    restart();
  });
  QObject::connect(reply, &QNetworkReply::metaDataChanged, &context_, restartLimit);
  QObject::connect(reply, &QNetworkReply::downloadProgress, &context_, restartLimit);
  QObject::connect(reply, &QNetworkReply::uploadProgress, &context_, restartLimit);
}

void ReplyLimits::abortLater() const {
  if (reply_) QMetaObject::invokeMethod(reply_, &QNetworkReply::abort, Qt::QueuedConnection);
}

void ReplyLimits::restart() {
  limit_ = clock_.singleShot(currentLimit(), [this] {
    timedOut_ = requestSent_ ? HttpErrorKind::receiveTimeout : HttpErrorKind::connectionTimeout;
    abortLater();
  });
}

}  // namespace velmorin
