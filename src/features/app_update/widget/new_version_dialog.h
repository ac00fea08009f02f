#pragma once

#include "features/app_update/model/remote_version_entity.h"

#include <QCoro/QCoroTask>
#include <QString>

namespace velmorin {

class DialogKey;
class ProviderContainer;
class ViewContext;

/// The dialog that offers a newer release: its notes, the download with its progress, and the
/// install. Drawn by NewVersionDialog.qml with NewVersionDialogViewModel.
struct NewVersionDialog {
  /// The running version (AppInfoEntity::presentVersion).
  QString currentVersion;
  RemoteVersionEntity newVersion;

  static const QString kView;

  /// The dialog's global key: one new-version dialog at a time.
  static DialogKey& dialogKey();

  /// Opens the dialog on `context` and completes when it closes; the release is then stored as
  /// postponed (deferredUpdateProvider of `container`). While one is open it logs the warning
  /// "new version dialog is already open" and does nothing.
  QCoro::Task<> show(ViewContext& context, ProviderContainer& container) const;
};

}  // namespace velmorin
