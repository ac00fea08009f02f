#include "core/notification/in_app_notification_controller.h"

#include "core/logger/logger.h"

namespace velmorin {
namespace {
ToastKind kindOf(NotificationType type) {
  switch (type) {
    case NotificationType::info: return ToastKind::info;
    case NotificationType::error: return ToastKind::error;
    case NotificationType::success: return ToastKind::success;
    case NotificationType::warning: return ToastKind::warning;
  }
  return ToastKind::info;
}
}  // namespace

QString notificationTypeName(NotificationType type) {
  return QStringLiteral("NotificationType.") + toastKindName(kindOf(type));
}

InAppNotificationController::InAppNotificationController(ScaffoldKey& shell) : shell_(shell) {}

ToastItem InAppNotificationController::showToast(ViewContext& context, const QString& message,
                                                 NotificationType type, Millis duration) {
  return context.toasts().show(message, kindOf(type), duration);
}

std::optional<ToastItem> InAppNotificationController::showInfoToast(const QString& message) {
  return showOnShell(message, NotificationType::info, Millis(3000));
}

std::optional<ToastItem> InAppNotificationController::showErrorToast(const QString& message) {
  return showOnShell(message, NotificationType::error, Millis(5000));
}

std::optional<ToastItem> InAppNotificationController::showSuccessToast(const QString& message) {
  return showOnShell(message, NotificationType::success, Millis(3000));
}

std::optional<ToastItem> InAppNotificationController::showOnShell(const QString& message,
                                                                  NotificationType type,
                                                                  Millis duration) {
  ViewContext* context = shell_.currentContext();
  if (!context) {
    Logger::named(QStringLiteral("InAppNotificationController"))
        .warning(QStringLiteral("context is null"));
    return std::nullopt;
  }
  return showToast(*context, message, type, duration);
}

}  // namespace velmorin
