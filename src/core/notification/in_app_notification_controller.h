#pragma once

#include "core/async/clock.h"
#include "core/notification/toast_host.h"
#include "core/state/provider.h"
#include "core/widget/view_context.h"

#include <QString>

#include <memory>
#include <optional>

namespace velmorin {

/// The kind of an in-app toast.
enum class NotificationType { info, error, success, warning };

/// "NotificationType." followed by "info", "error", "success" or "warning".
QString notificationTypeName(NotificationType type);

/// Shows toasts on the application shell. While the shell is not shown (boot gate, intro) a
/// toast is dropped with the warning "context is null" on the logger named
/// "InAppNotificationController". Each toast closes on the clock of the context it is shown on.
///
///   read(inAppNotificationControllerProvider)->showErrorToast(text);   // in a view model
class InAppNotificationController {
 public:
  explicit InAppNotificationController(ScaffoldKey& shell);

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

/// The one controller of the run, on the shell's scaffold key; made on first use and kept.
inline const auto inAppNotificationControllerProvider =
    Provider<std::shared_ptr<InAppNotificationController>>(
        "inAppNotificationControllerProvider",
        [](Ref&) { return std::make_shared<InAppNotificationController>(rootScaffoldKey()); });

}  // namespace velmorin
