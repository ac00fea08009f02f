#pragma once

class QQuickItem;

namespace velmorin {

enum class FocusDirection { left, right };

/// Moves the keyboard focus from `from` to the nearest focusable control inside `scope` that lies
/// entirely in `direction` (controls sharing a row with `from` first, then the horizontally
/// nearest). False, with the focus unchanged, when there is none.
bool focusInDirection(QQuickItem* scope, QQuickItem* from, FocusDirection direction);

/// Gives the keyboard focus to the focusable control of `scope` named `preferred` (objectName),
/// else to its top-left focusable control. False when it has none.
bool focusInto(QQuickItem* scope, const char* preferred = nullptr);

}  // namespace velmorin
