#pragma once

#include "core/async/clock.h"
#include "core/widget/dialog_host.h"
#include "core/widget/toast_host.h"

#include <QObject>
#include <QPointer>

namespace velmorin {

/// What a view needs of the window it is shown in to put something above it: the toast layer
/// and the dialog layer, and, on the shell, its navigation drawer. Toasts and dialogs are shown
/// "on a context"; the window's overlay draws them.
class ViewContext : public QObject {
  Q_OBJECT
  Q_PROPERTY(velmorin::ToastHost* toasts READ toastsPointer CONSTANT)
  Q_PROPERTY(velmorin::DialogHost* dialogs READ dialogsPointer CONSTANT)
  /// Whether the window has a navigation drawer now (the shell in a narrow window).
  Q_PROPERTY(bool hasDrawer READ hasDrawer WRITE setHasDrawer NOTIFY hasDrawerChanged)

 public:
  explicit ViewContext(Clock& clock = Clock::system(), QObject* parent = nullptr);
  ~ViewContext() override;

  ToastHost& toasts() const { return *toasts_; }
  DialogHost& dialogs() const { return *dialogs_; }

  bool hasDrawer() const { return hasDrawer_; }
  void setHasDrawer(bool hasDrawer);
  /// Asks the window to open its drawer (when it has one).
  Q_INVOKABLE void openDrawer();

 Q_SIGNALS:
  void hasDrawerChanged();
  void drawerRequested();

 private:
  ToastHost* toastsPointer() const { return toasts_; }
  DialogHost* dialogsPointer() const { return dialogs_; }

  ToastHost* toasts_;
  DialogHost* dialogs_;
  bool hasDrawer_ = false;
};

/// Where the context of one particular view can be found while that view is shown: the shell
/// registers its context under rootScaffoldKey() while it is shown, and toasts meant for the
/// shell reach it through the key.
class ScaffoldKey : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  /// The context of the view holding the key; nothing while none is shown.
  ViewContext* currentContext() const { return context_.data(); }
  /// Gives the key to `context` (until it is detached or destroyed).
  void attach(ViewContext* context);
  /// Takes the key back from `context`; a context that does not hold it changes nothing.
  void detach(ViewContext* context);

 Q_SIGNALS:
  void currentContextChanged();

 private:
  QPointer<ViewContext> context_;
};

/// The key of the application shell's scaffold.
ScaffoldKey& rootScaffoldKey();

}  // namespace velmorin
