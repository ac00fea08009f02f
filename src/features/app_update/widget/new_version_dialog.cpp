#include "features/app_update/widget/new_version_dialog.h"

#include "core/localization/current_translations.h"
#include "core/localization/translations.h"
#include "core/state/provider_container.h"
#include "core/widget/dialog_key.h"
#include "features/app_update/notifier/app_update_notifier.h"

namespace velmorin {

const QString NewVersionDialog::kView =
    QStringLiteral("qrc:/Velmorin/features/app_update/presentation/NewVersionDialog.qml");

DialogKey& NewVersionDialog::dialogKey() {
  static DialogKey key(QStringLiteral("NewVersionDialog"),
                       QStringLiteral("new version dialog is already open"));
  return key;
}

QCoro::Task<> NewVersionDialog::show(ViewContext& context, ProviderContainer& container) const {
  const auto& t = CurrentTranslations::instance().t().appUpdate();
  // The plain text of the dialog, for assistive tools and logs; the view draws it in full.
  const QString message = t.updateMsg() + QStringLiteral("\n\n") + t.currentVersionLbl() +
                          QStringLiteral(": ") + currentVersion + QStringLiteral("\n") +
                          t.newVersionLbl() + QStringLiteral(": ") + newVersion.latestVersionName;
  const RemoteVersionEntity version = newVersion;
  const std::optional<int> answer =
      co_await dialogKey().openCustom(context, kView, t.dialogTitle(), message, *this);
  if (answer) container.notifier(deferredUpdateProvider).defer(version);
}

}  // namespace velmorin
