#pragma once

#include "core/widget/presentation/page_view_model.h"
#include "features/app_update/model/app_update_state.h"
#include "features/app_update/model/update_download_state.h"

#include <QtQml/qqmlregistration.h>
#include <QPointer>
#include <QVariantList>

namespace velmorin {

class DialogRequest;

/// The new-version dialog: the release from its request's payload (a NewVersionDialog), the
/// download state of that version, and the install. `context` is the window's (toasts).
class NewVersionDialogViewModel : public velmorin::PageViewModel {
  Q_OBJECT
  QML_ELEMENT
  /// The DialogRequest that opened the dialog; set once, before the component completes.
  Q_PROPERTY(QObject* request READ request WRITE setRequest NOTIFY changed)
  Q_PROPERTY(QString currentVersion READ currentVersion NOTIFY changed)
  Q_PROPERTY(QString newVersionName READ newVersionName NOTIFY changed)
  Q_PROPERTY(bool forceUpdate READ forceUpdate NOTIFY changed)
  /// Release notes present and not empty: the heading and the box show.
  Q_PROPERTY(bool releaseNotesShown READ releaseNotesShown NOTIFY changed)
  /// {marker (text, empty for none), text} per line.
  Q_PROPERTY(QVariantList releaseNoteLines READ releaseNoteLines NOTIFY changed)
  /// The installer runs: no buttons, and the dialog cannot be closed.
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  Q_PROPERTY(bool downloading READ downloading NOTIFY changed)
  Q_PROPERTY(bool ready READ ready NOTIFY changed)
  /// 0..1 while downloading with a known size, else -1.
  Q_PROPERTY(double progress READ progress NOTIFY changed)
  /// "13%" while the size is known, else empty.
  Q_PROPERTY(QString percentText READ percentText NOTIFY changed)
  /// The message of the idle form: forced, downloaded or the plain offer.
  Q_PROPERTY(QString message READ message NOTIFY changed)
  /// "Install" once downloaded, else "Update Now".
  Q_PROPERTY(QString primaryText READ primaryText NOTIFY changed)
  /// Escape (the system's back gesture) may close the dialog: not forced, not installing.
  Q_PROPERTY(bool closable READ closable NOTIFY changed)

 public:
  explicit NewVersionDialogViewModel(QObject* parent = nullptr);
  ~NewVersionDialogViewModel() override;

  QObject* request() const;
  void setRequest(QObject* request);
  QString currentVersion() const { return currentVersion_; }
  QString newVersionName() const { return version_.latestVersionName; }
  bool forceUpdate() const { return version_.forceUpdate; }
  bool releaseNotesShown() const;
  QVariantList releaseNoteLines() const;
  bool busy() const { return status_ != UpdateStatus::idle; }
  bool downloading() const;
  bool ready() const;
  double progress() const;
  QString percentText() const;
  QString message() const;
  QString primaryText() const;
  bool closable() const { return !forceUpdate() && !busy(); }
  UpdateStatus status() const { return status_; }

  /// The filled button: downloads (or takes the downloaded installer) and installs it.
  Q_INVOKABLE void startUpdate();
  /// Cancel during the download.
  Q_INVOKABLE void cancelDownload();

 Q_SIGNALS:
  void changed();

 protected:
  void bind() override;

 private:
  QCoro::Task<> runUpdate();
  void setStatus(UpdateStatus status);

  QPointer<DialogRequest> request_;
  QString currentVersion_;
  RemoteVersionEntity version_;
  UpdateDownloadState download_;
  UpdateStatus status_ = UpdateStatus::idle;
  bool downloadSeen_ = false;
};

}  // namespace velmorin
