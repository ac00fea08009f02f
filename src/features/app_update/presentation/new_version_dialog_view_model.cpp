#include "features/app_update/presentation/new_version_dialog_view_model.h"

#include "core/async/fire_and_forget.h"
#include "core/localization/current_translations.h"
#include "core/localization/translations.h"
#include "core/widget/dialog_host.h"
#include "features/app_update/data/update_files.h"
#include "features/app_update/data/update_installer.h"
#include "features/app_update/model/release_notes.h"
#include "features/app_update/notifier/update_downloader_notifier.h"
#include "features/app_update/notifier/update_install.h"
#include "features/app_update/widget/new_version_dialog.h"
#include "utils/uri_utils.h"

#include <QFileInfo>

#include <cmath>

namespace velmorin {
namespace {

const Logger& dialogLog() { return Logger::named(QStringLiteral("NewVersionDialog")); }

}  // namespace

NewVersionDialogViewModel::NewVersionDialogViewModel(QObject* parent) : PageViewModel(parent) {}
NewVersionDialogViewModel::~NewVersionDialogViewModel() = default;

QObject* NewVersionDialogViewModel::request() const { return request_.data(); }

void NewVersionDialogViewModel::setRequest(QObject* request) {
  request_ = qobject_cast<DialogRequest*>(request);
  if (const NewVersionDialog* dialog = request_ ? request_->payload<NewVersionDialog>() : nullptr) {
    currentVersion_ = dialog->currentVersion;
    version_ = dialog->newVersion;
  }
  Q_EMIT changed();
}

void NewVersionDialogViewModel::bind() {
  watch(updateDownloaderProvider, [this](const UpdateDownloadState& next) {
    // Only a failure while the dialog is shown is announced, not one found on opening.
    const bool failedNow = std::exchange(downloadSeen_, true) &&
                           next.is(UpdateDownloadState::Kind::failed, version_.latestVersionCode) &&
                           !(download_ == next);
    download_ = next;
    Q_EMIT changed();
    if (failedNow)
      showToast(CurrentTranslations::instance().t().appUpdate().downloadError(),
                NotificationType::error);
  });
}

bool NewVersionDialogViewModel::releaseNotesShown() const {
  return version_.releaseNotes && !version_.releaseNotes->isEmpty();
}

QVariantList NewVersionDialogViewModel::releaseNoteLines() const {
  QVariantList list;
  if (!releaseNotesShown()) return list;
  for (const ReleaseNoteLine& line : velmorin::releaseNoteLines(*version_.releaseNotes))
    list.append(QVariantMap{{QStringLiteral("marker"), line.marker.value_or(QString())},
                            {QStringLiteral("text"), line.text}});
  return list;
}

bool NewVersionDialogViewModel::downloading() const {
  return download_.is(UpdateDownloadState::Kind::inProgress, version_.latestVersionCode);
}

bool NewVersionDialogViewModel::ready() const {
  return download_.is(UpdateDownloadState::Kind::ready, version_.latestVersionCode);
}

double NewVersionDialogViewModel::progress() const {
  return downloading() && download_.progress ? *download_.progress : -1;
}

QString NewVersionDialogViewModel::percentText() const {
  const double p = progress();
  if (p < 0) return {};
  return QString::number(static_cast<qint64>(std::floor(p * 100 + 0.5))) + QLatin1Char('%');
}

QString NewVersionDialogViewModel::message() const {
  const auto& t = CurrentTranslations::instance().t().appUpdate();
  if (forceUpdate()) return t.forceUpdateMsg();
  if (ready()) return t.downloadedMsg();
  return t.updateMsg();
}

QString NewVersionDialogViewModel::primaryText() const {
  const auto& t = CurrentTranslations::instance().t().appUpdate();
  return ready() ? t.installBtnTxt() : t.updateNowBtnTxt();
}

void NewVersionDialogViewModel::setStatus(UpdateStatus status) {
  if (status_ == status) return;
  status_ = status;
  Q_EMIT changed();
}

void NewVersionDialogViewModel::cancelDownload() {
  dialogLog().info(QStringLiteral("Cancel button pressed. Cancelling download..."));
  notifier(updateDownloaderProvider).cancel();
}

void NewVersionDialogViewModel::startUpdate() {
  if (busy() || !isBound()) return;
  fireAndForget(runUpdate());
}

QCoro::Task<> NewVersionDialogViewModel::runUpdate() {
  QPointer<NewVersionDialogViewModel> self(this);
  ProviderContainer& container = this->container();
  const RemoteVersionEntity version = version_;
  const std::optional<QString> installer =
      co_await container.notifier(updateDownloaderProvider).ensureDownloaded(version);
  if (!installer || !self) co_return;
  setStatus(UpdateStatus::installing);
  dialogLog().info(QStringLiteral("Download complete. Starting silent installer..."));
  std::optional<AnyError> failure;
  StackTrace stackTrace;
  bool refused = false;
  try {
    co_await installDownloadedUpdate(container, version, *installer);
  } catch (const InstallerVerificationError&) {
    refused = true;
    failure = AnyError::current();
    stackTrace = StackTrace::current();
  } catch (...) {
    failure = AnyError::current();
    stackTrace = StackTrace::current();
  }
  if (!failure) co_return;
  dialogLog().error(QStringLiteral("Failed elegant Windows update"), *failure, stackTrace);
  // A refused installer is deleted: the dialog offers the download again.
  if (!QFileInfo::exists(*installer))
    container.notifier(updateDownloaderProvider).forgetInstaller(version.latestVersionCode);
  if (!self) co_return;
  const auto& texts = CurrentTranslations::instance().t().appUpdate();
  showToast(refused ? texts.installerRefused() : texts.downloadError(), NotificationType::error);
  const QUrl page(version.updateUrl, QUrl::StrictMode);
  bool opened = false;
  if (isAllowedUpdateUrl(page)) {
    QCoro::Task<bool> launching = UriUtils::tryLaunch(page);
    opened = co_await launching;
  } else {
    dialogLog().warning(QStringLiteral("update page not opened: only https links are opened"));
  }
  if (!self) co_return;
  if (!opened)
    showToast(CurrentTranslations::instance().t().account().payment().linkNotOpened() +
                  QLatin1Char('\n') + version.updateUrl,
              NotificationType::error);
  setStatus(UpdateStatus::idle);
}

}  // namespace velmorin
