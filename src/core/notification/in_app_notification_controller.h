#pragma once

#include "core/async/clock.h"
#include "core/notification/toast_host.h"

#include <QString>

#include <optional>

namespace velmorin {

class ScaffoldKey;
class ViewContext;

/// The kind of an in-app toast.
enum class NotificationType { info, error, success };

/// "NotificationType.info", "NotificationType.error" or "NotificationType.success".
QString notificationTypeName(NotificationType type);

/// Shows toasts on the application shell. While the shell is not shown (boot gate, intro) a
/// toast is dropped with the warning "context is null" on the logger named
/// "InAppNotificationController".
///
///   InAppNotificationController::instance().showErrorToast(text);
class InAppNotificationController {
 public:
  explicit InAppNotificationController(ScaffoldKey& shell);

  /// The one controller of the run, on the shell's scaffold key.
  static InAppNotificationController& instance();

  /// Shows a toast on `context` that closes after `duration`.
  ToastItem showToast(ViewContext& context, const QString& message,
                      NotificationType type = NotificationType::info,
                      Millis duration = Millis(3000));

  /// On the shell: info for 3 s, error for 5 s, success for 3 s. Nothing without a shell.
  std::optional<ToastItem> showInfoToast(const QString& message);
  std::optional<ToastItem> showErrorToast(const QString& message);
  std::optional<ToastItem> showSuccessToast(const QString& message);

 private:
  std::optional<ToastItem> showOnShell(const QString& message, NotificationType type,
                                       Millis duration);
  ScaffoldKey& shell_;
};

}  // namespace velmorin
