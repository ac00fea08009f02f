#include "features/app/presentation/directional_focus.h"

#include <QQuickItem>

#include <algorithm>
#include <tuple>
#include <vector>

namespace velmorin {
namespace {

void collectFocusable(QQuickItem* item, std::vector<QQuickItem*>& out) {
  if (!item->isVisible() || !item->isEnabled()) return;
  if (item->activeFocusOnTab() && item->width() > 0 && item->height() > 0) out.push_back(item);
  for (QQuickItem* child : item->childItems()) collectFocusable(child, out);
}

QRectF sceneRect(const QQuickItem* item) {
  return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

}  // namespace

bool focusInDirection(QQuickItem* scope, QQuickItem* from, FocusDirection direction) {
  if (!scope || !from) return false;
  std::vector<QQuickItem*> candidates;
  collectFocusable(scope, candidates);
  const QRectF f = sceneRect(from);
  constexpr double kSlack = 0.5;
  QQuickItem* best = nullptr;
  std::tuple<int, double, double> bestScore;
  for (QQuickItem* c : candidates) {
    if (c == from || c->isAncestorOf(from) || from->isAncestorOf(c)) continue;
    const QRectF r = sceneRect(c);
    const double gap =
        direction == FocusDirection::left ? f.left() - r.right() : r.left() - f.right();
    if (gap < -kSlack) continue;
    const bool sameRow = r.top() < f.bottom() && r.bottom() > f.top();
    const std::tuple<int, double, double> score{sameRow ? 0 : 1, gap,
                                                std::abs(r.center().y() - f.center().y())};
    if (!best || score < bestScore) {
      best = c;
      bestScore = score;
    }
  }
  if (!best) return false;
  best->forceActiveFocus(Qt::TabFocusReason);
  return true;
}

bool focusInto(QQuickItem* scope, const char* preferred) {
  if (!scope) return false;
  std::vector<QQuickItem*> candidates;
  collectFocusable(scope, candidates);
  if (candidates.empty()) return false;
  auto chosen = std::find_if(candidates.begin(), candidates.end(), [&](QQuickItem* c) {
    return preferred && c->objectName() == QLatin1String(preferred);
  });
  if (chosen == candidates.end()) {
    chosen = std::min_element(candidates.begin(), candidates.end(), [](auto* a, auto* b) {
      const QRectF ra = sceneRect(a), rb = sceneRect(b);
      return std::tuple(ra.top(), ra.left()) < std::tuple(rb.top(), rb.left());
    });
  }
  (*chosen)->forceActiveFocus(Qt::TabFocusReason);
  return true;
}

}  // namespace velmorin
