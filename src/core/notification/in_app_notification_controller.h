#pragma once

#include "core/async/clock.h"
#include "core/async/subscription.h"
#include "core/state/provider.h"

#include <QString>

#include <functional>
#include <memory>

namespace velmorin {

/// The kind of an in-app toast.
enum class NotificationType { info, error, success, warning };

/// "NotificationType." followed by "info", "error", "success" or "warning".
QString notificationTypeName(NotificationType type);

/// A toast that code outside any page raises for the application shell.
struct Notice {
  QString message;
  NotificationType type = NotificationType::info;
  Millis duration{3000};
  friend bool operator==(const Notice&, const Notice&) = default;
};

/// Carries toasts from code that has no page of its own (notifiers, the reconnect prompt) to the
/// application shell, which watches while it is shown and draws them on its window. While no
/// shell watches (boot gate, intro) a toast is dropped with the warning "context is null" on the
/// logger named "InAppNotificationController".
///
///   read(inAppNotificationControllerProvider)->showErrorToast(text);
class InAppNotificationController
    : public std::enable_shared_from_this<InAppNotificationController> {
 public:
  /// Draws a notice; false when it could not (the shell has no window right now).
  using Watcher = std::function<bool(const Notice&)>;

  /// The shell's watch; a newer watch replaces an older one, and ending a watch that was
  /// replaced changes nothing.
  Subscription watch(Watcher watcher);

  /// On the shell: info for 3 s, error for 5 s, success for 3 s. False without a shell.
  bool showInfoToast(const QString& message);
  bool showErrorToast(const QString& message);
  bool showSuccessToast(const QString& message);
  bool show(const Notice& notice);

 private:
  std::shared_ptr<Watcher> watcher_;
};

/// The one controller of the run; made on first use and kept.
inline const auto inAppNotificationControllerProvider =
    Provider<std::shared_ptr<InAppNotificationController>>(
        "inAppNotificationControllerProvider",
        [](Ref&) { return std::make_shared<InAppNotificationController>(); });

}  // namespace velmorin
