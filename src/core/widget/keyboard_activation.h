#pragma once

#include <QObject>

namespace velmorin {

/// Makes Enter (Return or the keypad's Enter, without modifiers) activate the focused button,
/// tab, switch or list row as Space does: the key press and release reach the control as Space.
/// Controls that take Enter with a modifier (Ctrl+Enter) and text fields keep their own keys.
/// Installed once on the application (`app.installEventFilter(&activation)`).
class KeyboardActivation final : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace velmorin
