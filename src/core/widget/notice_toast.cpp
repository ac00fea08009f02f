#include "core/widget/notice_toast.h"

#include "core/widget/view_context.h"

namespace velmorin {

ToastKind toastKindOf(NotificationType type) {
  switch (type) {
    case NotificationType::info:
      return ToastKind::info;
    case NotificationType::error:
      return ToastKind::error;
    case NotificationType::success:
      return ToastKind::success;
    case NotificationType::warning:
      return ToastKind::warning;
  }
  return ToastKind::info;
}

ToastItem showNotice(ViewContext& context, const Notice& notice) {
  return context.toasts().show(notice.message, toastKindOf(notice.type), notice.duration);
}

}  // namespace velmorin
