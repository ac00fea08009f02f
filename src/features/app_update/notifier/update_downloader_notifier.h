#pragma once

#include "core/async/completer.h"
#include "core/http_client/cancel_token.h"
#include "core/logger/layer_loggers.h"
#include "core/state/notifier.h"
#include "features/app_update/model/download_answer.h"
#include "features/app_update/model/remote_version_entity.h"
#include "features/app_update/model/update_download_state.h"

#include <QCoroTask>
#include <QDir>

#include <array>
#include <exception>
#include <memory>
#include <optional>

namespace velmorin {

class UpdateDownloadClient;

/// Downloads the installer of a release into the client's private temporary folder
/// ("velmorinvpn-update-<code><extension>", received as "<that>.part"), resuming a partial file,
/// retrying network failures three times (after 2, 5 and 10 s on the clock), and publishes the
/// download's state. At most one download runs: a request for the same version shares it, one
/// for another version cancels it first. Also removes installer files no longer needed.
class UpdateDownloaderNotifier : public Notifier<UpdateDownloadState>,
                                 public AppLogger,
                                 public std::enable_shared_from_this<UpdateDownloaderNotifier> {
 public:
  static constexpr std::array<Millis, 3> kRetryWaits{Millis(2000), Millis(5000), Millis(10000)};

  UpdateDownloaderNotifier();
  ~UpdateDownloaderNotifier() override;

  UpdateDownloadState build() override { return UpdateDownloadState::idle(); }

  /// The installer's path once it is on disk; nothing when the download failed or was
  /// cancelled. Never throws.
  QCoro::Task<std::optional<QString>> ensureDownloaded(RemoteVersionEntity version);
  /// Cancels the running download, if any; its partial file stays for a later resume.
  void cancel();
  /// The installer of `versionCode` is no longer on disk (refused and deleted): a ready state
  /// for it returns to idle, so that the download is offered again.
  void forgetInstaller(qint64 versionCode);
  /// Removes every installer file and update folder from the download folder, unless a download
  /// runs. Never throws.
  QCoro::Task<> cleanupDownloads();

  /// The installer's detached signature: the Base64 text at the update URL's path + ".sig",
  /// decoded to its 64 bytes. Throws when it cannot be fetched or read.
  QCoro::Task<InstallerSignature> fetchSignature(RemoteVersionEntity version);

  /// Whether `error` (thrown by an attempt) is worth another attempt.
  static bool isRetryable(const std::exception_ptr& error);

 private:
  struct Running {
    quint64 id = 0;
    qint64 versionCode = 0;
    Completer<std::optional<QString>> result;
  };

  QCoro::Task<> download(RemoteVersionEntity version, quint64 id,
                         Completer<std::optional<QString>> result);
  QCoro::Task<std::optional<QString>> attempts(RemoteVersionEntity version, quint64 id,
                                               QString installer);
  QCoro::Task<QDir> downloadDir();
  bool isCurrent(quint64 id) const { return running_ && running_->id == id; }
  /// Publishes `next` and forgets the token, unless a newer download replaced this one.
  void finish(quint64 id, UpdateDownloadState next);
  UpdateDownloadClient& client();

  std::optional<Running> running_;
  std::optional<CancelToken> token_;
  quint64 nextId_ = 0;
  std::unique_ptr<UpdateDownloadClient> client_;
};

inline const auto updateDownloaderProvider = NotifierProvider<UpdateDownloaderNotifier>(
    "updateDownloaderProvider", [] { return std::make_shared<UpdateDownloaderNotifier>(); });

}  // namespace velmorin
