#include "features/app_update/widget/new_version_dialog.h"

#include "core/localization/current_translations.h"
#include "core/localization/translations.h"
#include "core/widget/dialog_key.h"

namespace velmorin {

DialogKey& NewVersionDialog::dialogKey() {
  static DialogKey key(QStringLiteral("NewVersionDialog"),
                       QStringLiteral("new version dialog is already open"));
  return key;
}

QCoro::Task<> NewVersionDialog::show(ViewContext& context) const {
  const auto& t = CurrentTranslations::instance().t().appUpdate();
  const QString message = t.updateMsg() + QStringLiteral("\n\n") + t.currentVersionLbl() +
                          QStringLiteral(": ") + currentVersion + QStringLiteral("\n") +
                          t.newVersionLbl() + QStringLiteral(": ") + newVersion.versionName;
  co_await dialogKey().open(context, DialogRequest::Kind::alert, t.dialogTitle(), message);
}

}  // namespace velmorin
