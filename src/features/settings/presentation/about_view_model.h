#pragma once

#include "core/widget/presentation/page_view_model.h"

#include <QtQml/qqmlregistration.h>

namespace velmorin {

/// Whether this build is the Google Play release: its release channel text, lower-cased, is
/// "googleplay".
bool isGooglePlay();

/// The about page: version, the manual update check (with its answers as toasts while the page
/// is shown), the build information, the links, the support chat and the support address.
class AboutViewModel : public velmorin::PageViewModel {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString presentVersion READ presentVersion NOTIFY changed)
  /// The "Check For Update" tile shows (Google Play or the general release).
  Q_PROPERTY(bool updateTileShown READ updateTileShown NOTIFY changed)
  /// An update check runs: the tile shows a spinner.
  Q_PROPERTY(bool checking READ checking NOTIFY changed)
  Q_PROPERTY(QString websiteHost READ websiteHost CONSTANT)
  Q_PROPERTY(QString supportEmail READ supportEmail CONSTANT)

 public:
  using PageViewModel::PageViewModel;

  QString presentVersion() const { return presentVersion_; }
  bool updateTileShown() const { return updateTileShown_; }
  bool checking() const { return checking_; }
  QString websiteHost() const;
  QString supportEmail() const;

  Q_INVOKABLE void checkForUpdate();
  /// Puts the three lines of the build information on the clipboard.
  Q_INVOKABLE void copyBuildInfo();
  Q_INVOKABLE void openChannel();
  Q_INVOKABLE void openWebsite();
  Q_INVOKABLE void openSupportGroup();
  Q_INVOKABLE void openSupportChat();
  /// Puts the support address on the clipboard and says so.
  Q_INVOKABLE void copySupportEmail();

 Q_SIGNALS:
  void changed();

 protected:
  void bind() override;

 private:
  QString presentVersion_;
  QString buildInfo_;
  bool updateTileShown_ = false;
  bool checking_ = false;
  bool stateSeen_ = false;
};

}  // namespace velmorin
