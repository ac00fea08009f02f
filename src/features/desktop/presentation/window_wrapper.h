#pragma once

#include <QtQml/qqmlregistration.h>
#include <QQuickItem>

#include <memory>

namespace velmorin {

class WindowBinding;

/// The outermost wrapper of the root view: an item filling its window whose children are the
/// wrapped views. While it exists the window it is shown in is the client's window
/// (desktopWindowProvider): its close button hides to the tray or quits ("quit_on_close"), and
/// the window holder's set-up runs.
///
///   ApplicationWindow { WindowWrapper { anchors.fill: parent; RootView {} } }
class WindowWrapper : public QQuickItem {
  Q_OBJECT
  QML_ELEMENT

 public:
  explicit WindowWrapper(QQuickItem* parent = nullptr);
  ~WindowWrapper() override;

 protected:
  void componentComplete() override;
  void itemChange(ItemChange change, const ItemChangeData& data) override;

 private:
  void attachWindow();

  std::unique_ptr<WindowBinding> binding_;
};

}  // namespace velmorin
