#pragma once

// Items of a QML window found through the item tree (a view's delegates hang there only, not
// among the window's object children).

#include <QLatin1String>
#include <QList>
#include <QQuickItem>
#include <QQuickWindow>

namespace velmorin::test {

/// The first visible item named `objectName` under the window's content item, or nullptr.
inline QQuickItem* shownItem(QQuickWindow* window, const char* objectName) {
  QList<QQuickItem*> items{window->contentItem()};
  while (!items.isEmpty()) {
    QQuickItem* item = items.takeFirst();
    if (item->objectName() == QLatin1String(objectName) && item->isVisible()) return item;
    items << item->childItems();
  }
  return nullptr;
}

}  // namespace velmorin::test
