#include "features/auth/widget/premium_expired_dialog.h"

#include "core/localization/current_translations.h"
#include "core/localization/translations.h"
#include "core/widget/dialog_key.h"

namespace velmorin {

DialogKey& PremiumExpiredDialog::dialogKey() {
  static DialogKey key(QStringLiteral("PremiumExpiredDialog"),
                       QStringLiteral("premium expired dialog is already open"));
  return key;
}

QCoro::Task<> PremiumExpiredDialog::show(ViewContext& context) const {
  const auto& t = CurrentTranslations::instance().t().premium();
  co_await dialogKey().open(context, DialogRequest::Kind::alert, t.expiredDialogTitle(),
                            t.expiredDialogMsg());
}

}  // namespace velmorin
