#pragma once

#include "features/app_update/notifier/app_update_notifier.h"

#include <QCoro/QCoroTask>
#include <QString>

namespace velmorin {

class DialogKey;
class ViewContext;

/// The dialog that offers a newer release: the current and the new version. The account and
/// update subsystem gives it its download and ignore actions; until then it only informs.
struct NewVersionDialog {
  QString currentVersion;
  RemoteVersionEntity newVersion;

  /// The dialog's global key: one new-version dialog at a time.
  static DialogKey& dialogKey();

  /// Opens the dialog on `context` and completes when it closes. While one is open it logs the
  /// warning "new version dialog is already open" and does nothing.
  QCoro::Task<> show(ViewContext& context) const;
};

}  // namespace velmorin
