#include "core/widget/keyboard_activation.h"

#include <QCoreApplication>
#include <QKeyEvent>

namespace velmorin {

bool KeyboardActivation::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
  const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
  if (modifiers != Qt::NoModifier) return false;
  // Every button-like control of the toolkit derives from its abstract button.
  if (!watched->inherits("QQuickAbstractButton")) return false;
  QKeyEvent space(key->type(), Qt::Key_Space, modifiers, QStringLiteral(" "), key->isAutoRepeat(),
                  static_cast<ushort>(key->count()));
  QCoreApplication::sendEvent(watched, &space);
  if (!space.isAccepted()) return false;  // a control that ignores Space: Enter goes on as it was
  event->accept();
  return true;
}

}  // namespace velmorin
