#include "features/app_update/data/update_download_client.h"

#include "core/http_client/http_client_error.h"
#include "core/http_client/network_error_kind.h"
#include "core/http_client/reply_limits.h"
#include "core/logger/logger.h"
#include "features/app_update/model/download_answer.h"

#include <QCoroNetworkReply>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <functional>

#include <stdexcept>

namespace velmorin {
namespace {

HttpClientError cancelled() {
  return HttpClientError(HttpErrorKind::cancel, QStringLiteral("The request was cancelled."));
}

HttpClientError badStatus(int status) {
  return HttpClientError(HttpErrorKind::badResponse,
                         QStringLiteral("The server answered with status %1.").arg(status), status);
}

}  // namespace

struct UpdateDownloadClient::Impl {
  QString userAgent;
  Clock& clock;
  const Logger& log;
  std::unique_ptr<QNetworkAccessManager> manager = std::make_unique<QNetworkAccessManager>();

  QNetworkRequest request(const QUrl& url, qint64 offset) const {
    QNetworkRequest r(url);
    r.setHeader(QNetworkRequest::UserAgentHeader, userAgent);
    r.setRawHeader("Accept-Encoding", "identity");
    r.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                   QNetworkRequest::NoLessSafeRedirectPolicy);
    if (offset > 0) r.setRawHeader("Range", "bytes=" + QByteArray::number(offset) + "-");
    return r;
  }

  // Runs one request. `onAnswer` sees the status and headers once, before any body; it answers
  // whether the body is wanted. `onData` takes each piece of a wanted body. Throws
  // HttpClientError for time-outs, cancellation and network errors.
  QCoro::Task<> exchange(QNetworkRequest request, ReplyKind kind, CancelToken token,
                         std::function<bool(QNetworkReply&)> onAnswer,
                         std::function<void(const QByteArray&)> onData) {
    if (token.isCancelled()) throw cancelled();
    QPointer<QNetworkReply> reply =
        startCapped(request, [&](const QNetworkRequest& r) { return manager->get(r); });
    const std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owner(
        reply.data(), [](QNetworkReply* r) { r->deleteLater(); });
    bool answered = false;
    bool wanted = false;
    bool abandoned = false;
    std::exception_ptr dataError;
    ReplyLimits limits(reply, clock, kConnectTimeout, kReceiveTimeout, kind,
                       CappedBody::Reading::byCaller);
    const auto abortLater = [&limits] { limits.abortLater(); };
    const auto takeAnswer = [&] {
      if (answered) return;
      answered = true;
      wanted = onAnswer(*reply);
      if (!wanted) {
        abandoned = true;
        abortLater();
      }
    };
    const auto takeData = [&] {
      // Every byte is taken out of the reply's capped buffer (and counted), wanted or not:
      // bytes left there would stop the reading.
      if (abandoned || !reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid() ||
          reply->attribute(QNetworkRequest::RedirectionTargetAttribute).isValid()) {
        (void)limits.read();
        return;
      }
      try {
        takeAnswer();
        if (!wanted) return;
        const QByteArray piece = limits.read();
        if (!piece.isEmpty()) onData(piece);
      } catch (...) {
        dataError = std::current_exception();
        abandoned = true;
        abortLater();
      }
    };
    QObject context;
    QObject::connect(reply, &QNetworkReply::readyRead, &context, takeData);
    const auto cancelSubscription = token.onCancel(abortLater);
    QNetworkReply* const raw = reply.data();
    co_await raw;
    limits.stop();
    takeData();
    if (dataError) std::rethrow_exception(dataError);
    if (std::optional<HttpClientError> limitHit = limits.failure(QStringLiteral("download")))
      throw std::move(*limitHit);
    if (token.isCancelled()) throw cancelled();
    if (abandoned) co_return;
    const QNetworkReply::NetworkError error = reply->error();
    if (!answered) {
      // No status at all: the connection failed before an answer.
      if (error != QNetworkReply::NoError)
        throw HttpClientError(httpErrorKindOf(error), reply->errorString());
      takeAnswer();
      if (!wanted) co_return;
    }
    // A wanted body that broke off; statuses were judged by onAnswer.
    if (error != QNetworkReply::NoError && wanted &&
        reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() / 100 == 2)
      throw HttpClientError(httpErrorKindOf(error), reply->errorString());
  }
};

UpdateDownloadClient::UpdateDownloadClient(QString userAgent, Clock& clock, const Logger& log)
    : d_(new Impl{std::move(userAgent), clock, log}) {
  d_->manager->setProxy(QNetworkProxy::NoProxy);
}

UpdateDownloadClient::~UpdateDownloadClient() {
  // Replies may still be inside their own signals: the manager goes on the next turn.
  d_->manager.release()->deleteLater();
}

QCoro::Task<> UpdateDownloadClient::fetchToFile(QUrl url, QString partPath, Progress onProgress,
                                                CancelToken token) {
  using A = DownloadAnswer::Action;
  for (bool restarted = false;; restarted = true) {
    qint64 received = QFile::exists(partPath) ? QFileInfo(partPath).size() : 0;
    DownloadAnswer answer;
    QFile file(partPath);
    const std::function<bool(QNetworkReply&)> judge = [&](QNetworkReply& reply) {
      const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
      answer = judgeDownloadAnswer(status, received, reply.rawHeader("Content-Range"),
                                   reply.rawHeader("Content-Length"));
      if (answer.action == A::writeFromStart) {
        if (answer.rangeIgnored)
          d_->log.debug(QStringLiteral("Server ignored Range header, restarting download"));
        received = 0;
      }
      if (answer.action != A::writeFromStart && answer.action != A::append) return false;
      const QIODevice::OpenMode mode = answer.action == A::append
                                           ? QIODevice::Append
                                           : QIODevice::WriteOnly | QIODevice::Truncate;
      if (!file.open(mode))
        throw std::runtime_error("cannot write " + partPath.toStdString() + ": " +
                                 file.errorString().toStdString());
      return true;
    };
    const std::function<void(const QByteArray&)> write = [&](const QByteArray& piece) {
      if (file.write(piece) != piece.size())
        throw std::runtime_error("cannot write " + partPath.toStdString() + ": " +
                                 file.errorString().toStdString());
      received += piece.size();
      onProgress(received, answer.total);
    };
    std::exception_ptr failure;
    try {
      co_await d_->exchange(d_->request(url, received), ReplyKind::updateDownload, token, judge,
                            write);
    } catch (...) {
      failure = std::current_exception();
    }
    if (file.isOpen()) {
      file.flush();
      file.close();
    }
    if (failure) std::rethrow_exception(failure);
    switch (answer.action) {
      case A::complete:
        co_return;
      case A::restartWithoutRange:
        if (restarted) throw badStatus(answer.status);
        d_->log.debug(
            QStringLiteral("The answer does not continue the partial file, restarting download"));
        QFile::remove(partPath);
        continue;
      case A::fail:
        throw badStatus(answer.status);
      case A::writeFromStart:
      case A::append:
        break;
    }
    if (answer.total && received != *answer.total)
      throw HttpClientError(
          HttpErrorKind::connectionError,
          QStringLiteral("Incomplete download: %1 of %2 bytes").arg(received).arg(*answer.total));
    co_return;
  }
}

QCoro::Task<QByteArray> UpdateDownloadClient::fetchSmall(QUrl url, qint64 limit,
                                                         CancelToken token) {
  QByteArray body;
  int status = 0;
  const std::function<bool(QNetworkReply&)> judge = [&](QNetworkReply& reply) {
    status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    return status == 200;
  };
  const std::function<void(const QByteArray&)> take = [&](const QByteArray& piece) {
    if (body.size() + piece.size() > limit) throw std::runtime_error("the answer is too large");
    body += piece;
  };
  co_await d_->exchange(d_->request(url, 0), ReplyKind::updateSignature, token, judge, take);
  if (status != 200) throw badStatus(status);
  co_return body;
}

}  // namespace velmorin
