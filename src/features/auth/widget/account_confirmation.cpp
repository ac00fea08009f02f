#include "features/auth/widget/account_confirmation.h"

#include "core/widget/dialog_host.h"
#include "core/widget/view_context.h"

#include <QVariantMap>

namespace velmorin {

namespace {
const QString kView =
    QStringLiteral("qrc:/Velmorin/features/auth/presentation/AccountConfirmDialog.qml");
constexpr int kConfirmButton = 1;  // drawn after the cancel button
}  // namespace

QCoro::Task<bool> AccountConfirmation::ask(ViewContext& context) const {
  // The texts are copied into the request before the first suspension.
  const QVariantMap buttons{{QStringLiteral("cancelText"), cancelText},
                            {QStringLiteral("confirmText"), confirmText},
                            {QStringLiteral("destructive"), destructive}};
  const int answer = co_await context.dialogs().openCustom(kView, title, message, buttons);
  co_return answer == kConfirmButton;
}

}  // namespace velmorin
