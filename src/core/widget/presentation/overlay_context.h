#pragma once

#include "core/async/subscription.h"
#include "core/widget/dialog_host.h"
#include "core/widget/toast_host.h"
#include "core/widget/view_context.h"

#include <QtQml/qqmlregistration.h>
#include <QQmlParserStatus>

namespace velmorin {

// The context's toast and dialog hosts, described to the QML tools (they live in the logic
// library, which registers no QML types).
struct ToastHostForQml {
  Q_GADGET
  QML_FOREIGN(velmorin::ToastHost)
  QML_ANONYMOUS
};
struct DialogHostForQml {
  Q_GADGET
  QML_FOREIGN(velmorin::DialogHost)
  QML_ANONYMOUS
};

/// The context of one window, made by the window's `Overlay` layer in QML. The shell's overlay
/// sets `shell`, which puts it under the shell's scaffold key while it exists and makes it draw
/// the toasts of `inAppNotificationControllerProvider` (of the container its engine carries).
class OverlayContext : public velmorin::ViewContext, public QQmlParserStatus {
  Q_OBJECT
  Q_INTERFACES(QQmlParserStatus)
  QML_ELEMENT
  Q_PROPERTY(bool shell READ shell WRITE setShell NOTIFY shellChanged)

 public:
  explicit OverlayContext(QObject* parent = nullptr);
  ~OverlayContext() override;

  bool shell() const { return shell_; }
  void setShell(bool shell);

 Q_SIGNALS:
  void shellChanged();

 protected:
  void classBegin() override {}
  void componentComplete() override;

 private:
  void followShell();
  bool shell_ = false;
  bool complete_ = false;
  Subscription noticeWatch_;
};

/// The shell's scaffold for views outside the shell's own file (a page's app bar):
///   visible: ShellScaffold.hasDrawer;  onClicked: ShellScaffold.openDrawer()
class ShellScaffold : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  /// The shell's context; null while the shell is not shown.
  Q_PROPERTY(QObject* context READ context NOTIFY changed)
  Q_PROPERTY(bool hasDrawer READ hasDrawer NOTIFY changed)

 public:
  explicit ShellScaffold(QObject* parent = nullptr);

  QObject* context() const;
  bool hasDrawer() const;
  Q_INVOKABLE void openDrawer();

 Q_SIGNALS:
  void changed();

 private:
  void follow();
  QMetaObject::Connection drawerConnection_;
};

}  // namespace velmorin
