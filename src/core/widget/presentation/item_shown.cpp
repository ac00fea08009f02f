#include "core/widget/presentation/item_shown.h"

#include <QQuickWindow>

namespace velmorin {

ItemShown::ItemShown(QObject* parent) : QObject(parent) {
  setItem(qobject_cast<QQuickItem*>(parent));
}

ItemShown* ItemShown::qmlAttachedProperties(QObject* object) { return new ItemShown(object); }

void ItemShown::setItem(QQuickItem* item) {
  if (item_ == item) return;
  if (item_) disconnect(item_, nullptr, this, nullptr);
  item_ = item;
  if (item) {
    connect(item, &QQuickItem::visibleChanged, this, &ItemShown::update);
    connect(item, &QQuickItem::windowChanged, this, &ItemShown::watchWindow);
  }
  watchWindow();
}

void ItemShown::watchWindow() {
  disconnect(windowVisibility_);
  if (QQuickWindow* window = item_ ? item_->window() : nullptr)
    windowVisibility_ = connect(window, &QWindow::visibilityChanged, this, &ItemShown::update);
  update();
}

void ItemShown::update() {
  const QQuickWindow* window = item_ ? item_->window() : nullptr;
  const bool windowShown = window && window->visibility() != QWindow::Hidden &&
                           window->visibility() != QWindow::Minimized;
  const bool shown = windowShown && item_->isVisible();
  if (windowShown == windowShown_ && shown == shown_) return;
  windowShown_ = windowShown;
  shown_ = shown;
  Q_EMIT changed();
}

}  // namespace velmorin
