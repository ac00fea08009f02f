#include "core/widget/presentation/focus_growth.h"

#include <algorithm>
#include <limits>

namespace velmorin {

namespace {

QQuickItem* nearestCard(const QQuickItem& item) {
  for (QQuickItem* up = item.parentItem(); up; up = up->parentItem()) {
    if (up->clip() || up->inherits("QQuickPane")) return up;
  }
  return nullptr;
}

}  // namespace

FocusGrowth::FocusGrowth(QObject* parent)
    : QObject(parent), item_(qobject_cast<QQuickItem*>(parent)) {
  if (!item_) return;
  for (auto signal : {&QQuickItem::xChanged, &QQuickItem::yChanged, &QQuickItem::widthChanged,
                      &QQuickItem::heightChanged}) {
    connect(item_, signal, this, &FocusGrowth::update);
  }
  connect(item_, &QQuickItem::activeFocusChanged, this, [this] {
    if (!activeSet_) Q_EMIT activeChanged();
    update();
  });
  connect(item_, &QQuickItem::parentChanged, this, &FocusGrowth::update);
  update();
}

FocusGrowth* FocusGrowth::qmlAttachedProperties(QObject* object) { return new FocusGrowth(object); }

void FocusGrowth::setFactor(qreal factor) {
  if (qFuzzyCompare(factor_, factor)) return;
  factor_ = factor;
  Q_EMIT factorChanged();
  update();
}

bool FocusGrowth::active() const {
  return activeSet_ ? active_ : (item_ && item_->hasActiveFocus());
}

void FocusGrowth::setActive(bool active) {
  const bool was = this->active();
  activeSet_ = true;
  active_ = active;
  if (was != active) Q_EMIT activeChanged();
  update();
}

void FocusGrowth::resetActive() {
  const bool was = active();
  activeSet_ = false;
  if (was != active()) Q_EMIT activeChanged();
  update();
}

QQuickItem* FocusGrowth::card() const {
  if (card_) return card_;
  return item_ ? nearestCard(*item_) : nullptr;
}

void FocusGrowth::setCard(QQuickItem* card) {
  if (card_ == card) return;
  card_ = card;
  Q_EMIT cardChanged();
  update();
}

qreal FocusGrowth::fittedScale(QQuickItem& item, const QQuickItem* card, qreal factor) {
  if (factor <= 1.0 || !card || !item.parentItem()) return std::max(factor, 1.0);
  // What the item draws (its box and what its children draw beyond it, a focus ring), and the
  // centre it grows about, in the card's coordinates, without the item's own scale.
  const QRectF own(item.x(), item.y(), item.width(), item.height());
  const QRectF drawn =
      item.parentItem()->mapRectToItem(card, item.childrenRect().translated(own.topLeft()) | own);
  const QPointF centre = item.parentItem()->mapToItem(card, own.center());
  // Each edge moves away from the centre in proportion to the scale: the largest scale at
  // which an edge `reach` away from the centre stays within `available` of it.
  const auto room = [](qreal available, qreal reach) {
    return reach <= 0 ? std::numeric_limits<qreal>::max() : available / reach;
  };
  qreal fitted = std::min({factor, room(centre.x(), centre.x() - drawn.left()),
                           room(card->width() - centre.x(), drawn.right() - centre.x())});
  // Growing past a list's top or bottom only scrolls out of sight.
  if (!card->inherits("QQuickFlickable")) {
    fitted = std::min({fitted, room(centre.y(), centre.y() - drawn.top()),
                       room(card->height() - centre.y(), drawn.bottom() - centre.y())});
  }
  return std::max(fitted, qreal(1.0));
}

void FocusGrowth::follow() {
  // The ancestors may still be assembled while the item is made: the card is looked up again
  // at every change.
  QQuickItem* now = card();
  if (now == followed_) return;
  disconnect(cardWidth_);
  disconnect(cardHeight_);
  followed_ = now;
  if (now) {
    cardWidth_ = connect(now, &QQuickItem::widthChanged, this, &FocusGrowth::update);
    cardHeight_ = connect(now, &QQuickItem::heightChanged, this, &FocusGrowth::update);
  }
}

void FocusGrowth::update() {
  follow();
  const qreal next = item_ && active() ? fittedScale(*item_, followed_, factor_) : 1.0;
  if (qFuzzyCompare(next, scale_)) return;
  scale_ = next;
  Q_EMIT scaleChanged();
}

}  // namespace velmorin
