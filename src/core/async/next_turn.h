#pragma once

#include "core/async/completer.h"

#include <QCoroTask>
#include <QTimer>

namespace velmorin {

/// Resumes in a later turn of the event loop (after the work of the current one).
inline QCoro::Task<> nextTurn() {
  Completer<void> turn;
  QTimer::singleShot(0, [turn]() mutable { turn.complete(); });
  co_await turn.future();
}

}  // namespace velmorin
