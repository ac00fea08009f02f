#pragma once

#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace velmorin {

class TrayBinding;

/// One of the root view's wrappers: an item whose children are the wrapped views. While it
/// exists the tray holder stays alive and clicks on the tray icon act (left: open the window;
/// right: the context menu).
///
///   WindowWrapper { anchors.fill: parent; TrayWrapper { anchors.fill: parent; RootView {} } }
class TrayWrapper : public QQuickItem {
  Q_OBJECT
  QML_ELEMENT

 public:
  explicit TrayWrapper(QQuickItem* parent = nullptr);
  ~TrayWrapper() override;

 protected:
  void componentComplete() override;

 private:
  std::unique_ptr<TrayBinding> binding_;
};

}  // namespace velmorin
