#include "core/widget/presentation/page_view_model.h"

#include "core/widget/notice_toast.h"
#include "core/widget/view_context.h"

namespace velmorin {

QObject* PageViewModel::context() const { return context_.data(); }

void PageViewModel::setContext(QObject* context) {
  auto* viewContext = qobject_cast<ViewContext*>(context);
  if (context_ == viewContext) return;
  context_ = viewContext;
  Q_EMIT contextChanged();
}

ViewContext* PageViewModel::viewContext() const {
  return context_ ? context_.data() : rootScaffoldKey().currentContext();
}

void PageViewModel::showToast(const QString& message, NotificationType type, Millis duration) {
  if (!isBound()) return;
  ViewContext* context = viewContext();
  if (!context) return;
  showNotice(*context, {message, type, duration});
}

void PageViewModel::showToast(const QString& message, NotificationType type) {
  if (!isBound()) return;
  const auto toasts = container().read(inAppNotificationControllerProvider);
  if (!context_) {
    switch (type) {
      case NotificationType::info:
        toasts->showInfoToast(message);
        return;
      case NotificationType::error:
        toasts->showErrorToast(message);
        return;
      case NotificationType::success:
        toasts->showSuccessToast(message);
        return;
      case NotificationType::warning:
        toasts->show({message, type, Millis(3000)});
        return;
    }
    return;
  }
  showNotice(*context_, {message, type, Millis(type == NotificationType::error ? 5000 : 3000)});
}

}  // namespace velmorin
