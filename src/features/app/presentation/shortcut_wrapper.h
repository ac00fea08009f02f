#pragma once

#include <QObject>
#include <QPointer>

class QQuickWindow;

namespace velmorin {

class ProviderContainer;

/// The client's keyboard actions: the Select key activates the focused control, as Space does.
/// Opening the settings has no key of its own.
class ShortcutWrapper : public QObject {
  Q_OBJECT

 public:
  ShortcutWrapper(ProviderContainer& container, QQuickWindow* window, QObject* parent = nullptr);
  ~ShortcutWrapper() override;

  /// Goes to "/settings" while the router shows a page.
  void openSettings();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  ProviderContainer& container_;
  QPointer<QQuickWindow> window_;
};

}  // namespace velmorin
