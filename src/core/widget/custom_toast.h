#pragma once

#include "core/async/clock.h"
#include "core/widget/toast_host.h"

#include <QString>

namespace velmorin {

class ViewContext;

/// The kind of a CustomToast.
enum class AlertType { error, success };

/// "AlertType.error" or "AlertType.success".
QString alertTypeName(AlertType type);

/// A toast described in full by its caller, shown on the context the caller gives.
struct CustomToast {
  QString message;
  AlertType type = AlertType::success;
  /// The caller's icon name; the toast layer draws the icon of the toast's kind.
  QString icon;
  Millis duration{3000};

  /// Shows the toast (kind success or error) on `context`; it closes after the duration.
  ToastItem show(ViewContext& context) const;
};

}  // namespace velmorin
