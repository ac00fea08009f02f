#include "features/app_update/notifier/update_downloader_notifier.h"

#include "build_settings.h"
#include "core/async/fire_and_forget.h"
#include "core/async/timeout.h"
#include "core/directories/app_directories_provider.h"
#include "core/http_client/http_client_error.h"
#include "core/http_client/reply_limits.h"
#include "core/state/clock_provider.h"
#include "features/app_update/data/update_download_client.h"
#include "features/app_update/data/update_files.h"
#include "features/app_update/model/download_answer.h"

#include <QFile>
#include <QFileInfo>
#include <functional>

#include <algorithm>

namespace velmorin {

UpdateDownloaderNotifier::UpdateDownloaderNotifier() = default;
UpdateDownloaderNotifier::~UpdateDownloaderNotifier() = default;

UpdateDownloadClient& UpdateDownloaderNotifier::client() {
  if (!client_) {
    const QString userAgent = QStringLiteral("%1/%2").arg(QLatin1String(settings::kAppName),
                                                          QLatin1String(settings::kAppVersion));
    client_ =
        std::make_unique<UpdateDownloadClient>(userAgent, *ref().read(clockProvider), logger());
  }
  return *client_;
}

QCoro::Task<QDir> UpdateDownloaderNotifier::downloadDir() {
  const Directories directories = co_await ref().container().future(appDirectoriesProvider);
  co_return directories.tempDir;
}

QCoro::Task<std::optional<QString>> UpdateDownloaderNotifier::ensureDownloaded(
    RemoteVersionEntity version) {
  auto self = shared_from_this();
  if (running_ && running_->versionCode == version.latestVersionCode) {
    const Completer<std::optional<QString>> shared = running_->result;
    co_return co_await shared.future();
  }
  if (running_) cancel();
  const Completer<std::optional<QString>> result;
  const quint64 id = ++nextId_;
  running_ = Running{id, version.latestVersionCode, result};
  fireAndForget(download(std::move(version), id, result));
  co_return co_await result.future();
}

void UpdateDownloaderNotifier::cancel() {
  if (!token_) return;
  token_->cancel();
  token_.reset();
}

void UpdateDownloaderNotifier::forgetInstaller(qint64 versionCode) {
  if (!running_ && state().is(UpdateDownloadState::Kind::ready, versionCode))
    setState(UpdateDownloadState::idle());
}

void UpdateDownloaderNotifier::finish(quint64 id, UpdateDownloadState next) {
  if (!isCurrent(id)) return;
  token_.reset();
  setState(std::move(next));
}

QCoro::Task<> UpdateDownloaderNotifier::download(RemoteVersionEntity version, quint64 id,
                                                 Completer<std::optional<QString>> result) {
  auto self = shared_from_this();
  const qint64 code = version.latestVersionCode;
  std::optional<QString> path;
  try {
    const QDir dir = co_await downloadDir();
    const QString installer = dir.absoluteFilePath(installerFileName(code, version.updateUrl));
    const QString part = installer + QStringLiteral(".part");
    cleanupStaleUpdateFiles(dir, {installer, part}, logger());
    if (!isCurrent(id)) {
      // Replaced while the folder was looked up.
    } else if (QFileInfo(installer).size() > 0) {
      logger().info(QStringLiteral("Update file already downloaded: ") + installer);
      finish(id, UpdateDownloadState::ready(code));
      path = installer;
    } else {
      path = co_await attempts(version, id, installer);
    }
  } catch (...) {
    const AnyError error = AnyError::current();
    logger().error(QStringLiteral("Update download failed"), error, StackTrace::current());
    finish(id, UpdateDownloadState::failed(code));
    path.reset();
  }
  if (isCurrent(id)) running_.reset();
  result.complete(path);
}

QCoro::Task<std::optional<QString>> UpdateDownloaderNotifier::attempts(RemoteVersionEntity version,
                                                                       quint64 id,
                                                                       QString installer) {
  const qint64 code = version.latestVersionCode;
  const QString part = installer + QStringLiteral(".part");
  setState(UpdateDownloadState::inProgress(code));
  const CancelToken token;
  token_ = token;
  Clock& clock = *ref().read(clockProvider);
  const QUrl url(version.updateUrl, QUrl::StrictMode);
  for (int attempt = 1;; ++attempt) {
    std::exception_ptr failure;
    try {
      if (!isAllowedUpdateUrl(url))
        throw std::runtime_error("refusing to download the update from " +
                                 version.updateUrl.toStdString() +
                                 ": only https (or http on loopback) is used");
      double published = 0;
      const std::function<void(qint64, std::optional<qint64>)> onProgress =
          [this, id, code, &published](qint64 received, std::optional<qint64> total) {
            if (!total || !isCurrent(id)) return;
            const double p = static_cast<double>(received) / static_cast<double>(*total);
            if (p - published >= 0.005 || p >= 1) {
              published = p;
              setState(UpdateDownloadState::inProgress(code, std::min(p, 1.0)));
            }
          };
      co_await client().fetchToFile(url, part, onProgress, token);
    } catch (...) {
      failure = std::current_exception();
    }
    if (!failure) {
      if (QFile::exists(installer)) QFile::remove(installer);
      if (!QFile::rename(part, installer))
        throw std::runtime_error("cannot move the download to " + installer.toStdString());
      logger().info(QStringLiteral("Update downloaded: ") + installer);
      finish(id, UpdateDownloadState::ready(code));
      co_return installer;
    }
    const AnyError error(failure);
    if (token.isCancelled()) {
      logger().info(QStringLiteral("Update download cancelled by user"));
      finish(id, UpdateDownloadState::idle());
      co_return std::nullopt;
    }
    if (attempt > static_cast<int>(kRetryWaits.size()) || !isRetryable(failure)) {
      logger().error(QStringLiteral("Update download failed (attempt %1)").arg(attempt), error,
                     StackTrace::current());
      finish(id, UpdateDownloadState::failed(code));
      co_return std::nullopt;
    }
    const Millis wait = kRetryWaits[attempt - 1];
    logger().warning(QStringLiteral("Update download attempt %1 failed, retrying in %2s: %3")
                         .arg(attempt)
                         .arg(wait.count() / 1000)
                         .arg(error.toString()));
    co_await waitUnlessCancelled(clock, wait, token);
    if (token.isCancelled()) {
      logger().info(QStringLiteral("Update download cancelled by user"));
      finish(id, UpdateDownloadState::idle());
      co_return std::nullopt;
    }
  }
}

QCoro::Task<InstallerSignature> UpdateDownloaderNotifier::fetchSignature(
    RemoteVersionEntity version) {
  auto self = shared_from_this();
  QUrl url(version.updateUrl, QUrl::StrictMode);
  if (!isAllowedUpdateUrl(url))
    throw std::runtime_error("the update URL is not allowed: " + version.updateUrl.toStdString());
  url.setPath(url.path() + QStringLiteral(".sig"));
  const QByteArray text = co_await client().fetchSmall(
      url, replyBound(ReplyKind::updateSignature).maxBytes, CancelToken());
  const std::optional<InstallerSignature> signature = decodeInstallerSignature(text);
  if (!signature) throw std::runtime_error("the installer's signature file cannot be read");
  co_return *signature;
}

bool UpdateDownloaderNotifier::isRetryable(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const TimeoutError&) {
    return true;
  } catch (const HttpClientError& e) {
    switch (e.kind()) {
      case HttpErrorKind::badCertificate:
      case HttpErrorKind::cancel:
        return false;
      case HttpErrorKind::badResponse:
        return e.statusCode() && (*e.statusCode() >= 500 || *e.statusCode() == 429);
      default:
        return true;
    }
  } catch (...) {
    return false;
  }
}

QCoro::Task<> UpdateDownloaderNotifier::cleanupDownloads() {
  auto self = shared_from_this();
  if (running_) co_return;
  try {
    const QDir dir = co_await downloadDir();
    if (!running_) cleanupStaleUpdateFiles(dir, {}, logger());
  } catch (...) {
    logger().warning(QStringLiteral("Failed to cleanup stale update files: ") +
                     AnyError::current().toString());
  }
}

}  // namespace velmorin
