#include "core/notification/in_app_notification_controller.h"

#include "core/logger/logger.h"

namespace velmorin {

QString notificationTypeName(NotificationType type) {
  switch (type) {
    case NotificationType::info:
      return QStringLiteral("NotificationType.info");
    case NotificationType::error:
      return QStringLiteral("NotificationType.error");
    case NotificationType::success:
      return QStringLiteral("NotificationType.success");
    case NotificationType::warning:
      return QStringLiteral("NotificationType.warning");
  }
  return QStringLiteral("NotificationType.info");
}

Subscription InAppNotificationController::watch(Watcher watcher) {
  auto current = std::make_shared<Watcher>(std::move(watcher));
  watcher_ = current;
  std::weak_ptr<Watcher> mine = current;
  std::weak_ptr<InAppNotificationController> weakSelf = weak_from_this();
  return Subscription([weakSelf, mine] {
    const auto self = weakSelf.lock();
    const auto watcher = mine.lock();
    if (self && watcher && self->watcher_ == watcher) self->watcher_.reset();
  });
}

bool InAppNotificationController::showInfoToast(const QString& message) {
  return show({message, NotificationType::info, Millis(3000)});
}

bool InAppNotificationController::showErrorToast(const QString& message) {
  return show({message, NotificationType::error, Millis(5000)});
}

bool InAppNotificationController::showSuccessToast(const QString& message) {
  return show({message, NotificationType::success, Millis(3000)});
}

bool InAppNotificationController::show(const Notice& notice) {
  // A copy: the watcher may end its own watch while it draws.
  const std::shared_ptr<Watcher> watcher = watcher_;
  if (!watcher || !(*watcher)(notice)) {
    Logger::named(QStringLiteral("InAppNotificationController"))
        .warning(QStringLiteral("context is null"));
    return false;
  }
  return true;
}

}  // namespace velmorin
