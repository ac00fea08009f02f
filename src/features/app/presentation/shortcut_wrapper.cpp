#include "features/app/presentation/shortcut_wrapper.h"

#include "core/router/root_navigator_key.h"
#include "core/router/router_provider.h"
#include "core/router/routes.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>

namespace velmorin {

ShortcutWrapper::ShortcutWrapper(ProviderContainer& container, QQuickWindow* window,
                                 QObject* parent)
    : QObject(parent), container_(container), window_(window) {
  if (window_) window_->installEventFilter(this);
}

ShortcutWrapper::~ShortcutWrapper() {
  if (window_) window_->removeEventFilter(this);
}

void ShortcutWrapper::openSettings() {
  if (!rootNavigatorKey.currentContext()) return;
  SettingsRoute().go(*container_.read(routerProvider));
}

bool ShortcutWrapper::eventFilter(QObject* watched, QEvent* event) {
  const bool press = event->type() == QEvent::KeyPress;
  if ((!press && event->type() != QEvent::KeyRelease) ||
      static_cast<QKeyEvent*>(event)->key() != Qt::Key_Select || watched != window_)
    return false;
  QQuickItem* focus = window_->activeFocusItem();
  if (!focus) return false;
  // Controls activate on Space; the Select key does the same.
  const auto* key = static_cast<QKeyEvent*>(event);
  QKeyEvent space(event->type(), Qt::Key_Space, key->modifiers(), QStringLiteral(" "),
                  key->isAutoRepeat());
  QCoreApplication::sendEvent(focus, &space);
  return true;
}

}  // namespace velmorin
