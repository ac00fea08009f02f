#pragma once

#include <QCoreApplication>
#include <QThread>

namespace velmorin {

/// True on the thread that runs the UI event loop (the application's thread).
inline bool isUiThread() {
  const auto* app = QCoreApplication::instance();
  return !app || app->thread() == QThread::currentThread();
}

}  // namespace velmorin

/// Asserts (in debug builds) that the caller runs on the UI thread. All shared state of the
/// client lives there: the provider container, streams, completers and serial queues.
#define VELMORIN_ASSERT_UI_THREAD() \
  Q_ASSERT_X(::velmorin::isUiThread(), Q_FUNC_INFO, "must run on the UI thread")
