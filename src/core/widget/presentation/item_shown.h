#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointer>
#include <QQuickItem>

namespace velmorin {

/// Whether anybody can see an item: its window exists and is neither hidden nor minimised
/// (`windowShown`), and the item is visible in it (`shown`). Work nobody sees (an animation, a
/// followed figure) stops on it:
///
///   readonly property bool windowShown: ItemShown.windowShown
///
/// Attached to an item, it follows that item; from C++ it follows the item given to setItem().
class ItemShown : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("ItemShown is an attached property")
  QML_ATTACHED(velmorin::ItemShown)
  Q_PROPERTY(bool windowShown READ windowShown NOTIFY changed)
  Q_PROPERTY(bool shown READ shown NOTIFY changed)

 public:
  /// Follows `parent` when it is an item.
  explicit ItemShown(QObject* parent = nullptr);

  static ItemShown* qmlAttachedProperties(QObject* object);

  QQuickItem* item() const { return item_; }
  void setItem(QQuickItem* item);
  bool windowShown() const { return windowShown_; }
  bool shown() const { return shown_; }

 Q_SIGNALS:
  void changed();

 private:
  /// Follows the item's window, then updates.
  void watchWindow();
  void update();

  QPointer<QQuickItem> item_;
  QMetaObject::Connection windowVisibility_;
  bool windowShown_ = false;
  bool shown_ = false;
};

}  // namespace velmorin
