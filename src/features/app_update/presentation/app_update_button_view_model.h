#pragma once

#include "core/widget/presentation/page_view_model.h"

#include <QtQml/qqmlregistration.h>

namespace velmorin {

/// The home title bar's update button: shown while a release is postponed, with the download's
/// progress; a tap reopens the new-version dialog for the postponed release (on `context`, else
/// the shell's).
class AppUpdateButtonViewModel : public velmorin::PageViewModel {
  Q_OBJECT
  QML_ELEMENT
  /// A release is postponed: the button shows.
  Q_PROPERTY(bool shown READ shown NOTIFY changed)
  /// An installer download runs: the progress ring replaces the icon.
  Q_PROPERTY(bool downloading READ downloading NOTIFY changed)
  /// 0..1, or -1 while the size is unknown (a running ring).
  Q_PROPERTY(double progress READ progress NOTIFY changed)

 public:
  using PageViewModel::PageViewModel;

  bool shown() const { return shown_; }
  bool downloading() const { return downloading_; }
  double progress() const { return progress_; }

  /// Opens the new-version dialog for the postponed release (unless one is open).
  Q_INVOKABLE void open();

 Q_SIGNALS:
  void changed();

 protected:
  void bind() override;

 private:
  bool shown_ = false;
  bool downloading_ = false;
  double progress_ = -1;
};

}  // namespace velmorin
