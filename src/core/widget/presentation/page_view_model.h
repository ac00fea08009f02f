#pragma once

#include "core/notification/in_app_notification_controller.h"
#include "core/state/presentation/view_model.h"

#include <QPointer>

namespace velmorin {

class ViewContext;

/// A view model that shows toasts and dialogs for its page. A page that draws its own overlay
/// (one shown above the shell) sets `context: overlay.context`; without one, toasts and
/// dialogs go to the shell.
class PageViewModel : public velmorin::ViewModel {
  Q_OBJECT
  QML_ANONYMOUS
  Q_PROPERTY(QObject* context READ context WRITE setContext NOTIFY contextChanged)

 public:
  using ViewModel::ViewModel;

  QObject* context() const;
  void setContext(QObject* context);

 Q_SIGNALS:
  void contextChanged();

 protected:
  /// The page's own context, else the shell's; nullptr while neither is shown.
  ViewContext* viewContext() const;
  /// Info and success for 3 s, error for 5 s, on the page's context or else the shell's.
  void showToast(const QString& message, NotificationType type);
  /// The same for `duration`.
  void showToast(const QString& message, NotificationType type, Millis duration);

 private:
  QPointer<ViewContext> context_;
};

}  // namespace velmorin
