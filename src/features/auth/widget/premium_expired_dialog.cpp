#include "features/auth/widget/premium_expired_dialog.h"

#include "core/localization/current_translations.h"
#include "core/localization/translations.h"
#include "core/router/router_provider.h"
#include "core/router/routes.h"
#include "core/state/provider_container.h"
#include "core/widget/dialog_key.h"

namespace velmorin {

const QString PremiumExpiredDialog::kView =
    QStringLiteral("qrc:/Velmorin/features/auth/presentation/PremiumExpiredDialog.qml");

DialogKey& PremiumExpiredDialog::dialogKey() {
  static DialogKey key(QStringLiteral("PremiumExpiredDialog"),
                       QStringLiteral("premium expired dialog is already open"));
  return key;
}

QCoro::Task<> PremiumExpiredDialog::show(ViewContext& context, ProviderContainer& container) const {
  const auto& t = CurrentTranslations::instance().t().premium();
  const std::optional<int> answer = co_await dialogKey().openCustom(
      context, kView, t.expiredDialogTitle(), t.expiredDialogMsg(), {});
  if (answer == renewInProfile) ProfileRoute().go(*container.read(routerProvider));
}

}  // namespace velmorin
