#include "core/widget/custom_toast.h"

#include "core/widget/view_context.h"

namespace velmorin {

QString alertTypeName(AlertType type) {
  return type == AlertType::error ? QStringLiteral("AlertType.error")
                                  : QStringLiteral("AlertType.success");
}

ToastItem CustomToast::show(ViewContext& context) const {
  return context.toasts().show(
      message, type == AlertType::error ? ToastKind::error : ToastKind::success, duration);
}

}  // namespace velmorin
