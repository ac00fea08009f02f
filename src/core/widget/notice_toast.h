#pragma once

#include "core/notification/in_app_notification_controller.h"
#include "core/widget/toast_host.h"

namespace velmorin {

class ViewContext;

/// The toast kind that draws a notification type.
ToastKind toastKindOf(NotificationType type);

/// Shows `notice` on `context` for the notice's duration.
ToastItem showNotice(ViewContext& context, const Notice& notice);

}  // namespace velmorin
