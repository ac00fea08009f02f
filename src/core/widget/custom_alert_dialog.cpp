#include "core/widget/custom_alert_dialog.h"

#include "core/widget/dialog_host.h"
#include "core/widget/view_context.h"

namespace velmorin {

CustomAlertDialog CustomAlertDialog::fromErr(const FailurePair& err) {
  if (err.message) return {err.type, *err.message};
  return {std::nullopt, err.type};
}

QCoro::Task<> CustomAlertDialog::show(ViewContext& context) const {
  // The texts are copied into the dialog before the first suspension: a temporary description
  // may be gone while the dialog is open.
  co_await context.dialogs().open(DialogRequest::Kind::alert, title, message);
}

QCoro::Task<bool> showConfirmationDialog(ViewContext& context, QString title, QString message) {
  const int answer = co_await context.dialogs().open(DialogRequest::Kind::confirm, std::move(title),
                                                     std::move(message));
  co_return answer == 0;  // OK is the first button
}

}  // namespace velmorin
