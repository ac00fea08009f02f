#pragma once

#include "core/state/presentation/view_model.h"

#include <QPointer>
#include <QQuickWindow>

#include <memory>
#include <vector>

namespace velmorin {

class AppLifecycleListener;
class ViewContext;

/// The view model of App.qml, the root view of the running client. While it lives it keeps the
/// interface language current (right to left for ar, fa and ur), keeps the router, and holds
/// the application-wide wrappers (appWrappersProvider, outermost first; made once the window is
/// known) and the listener of the account subsystem's notices.
class AppViewModel : public velmorin::ViewModel {
  Q_OBJECT
  QML_ELEMENT
  /// The window App is shown in; it gets the application's title.
  Q_PROPERTY(QQuickWindow* window READ window WRITE setWindow NOTIFY windowChanged)
  /// The context of the window's overlay, where the notices open their dialogs.
  Q_PROPERTY(QObject* overlayContext READ overlayContext WRITE setOverlayContext NOTIFY
                 overlayContextChanged)
  Q_PROPERTY(QString title READ title CONSTANT)

 public:
  explicit AppViewModel(QObject* parent = nullptr);
  ~AppViewModel() override;

  QQuickWindow* window() const { return window_; }
  void setWindow(QQuickWindow* window);
  QObject* overlayContext() const;
  void setOverlayContext(QObject* context);
  QString title() const;

 Q_SIGNALS:
  void windowChanged();
  void overlayContextChanged();

 protected:
  void bind() override;

 private:
  void mountWrappers();

  QPointer<QQuickWindow> window_;
  QPointer<ViewContext> overlayContext_;
  ProviderSubscription translations_;
  std::unique_ptr<AppLifecycleListener> lifecycleListener_;
  std::vector<std::unique_ptr<QObject>> wrappers_;  // outermost first
  bool wrappersMounted_ = false;
};

}  // namespace velmorin
