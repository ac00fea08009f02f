/*
 * Swaps a Qt message handler in for the lifetime of one collector. The constructor installs
 * record(), which adds messages to a list in file-level state and forwards them to the handler it
 * replaced; the destructor puts that handler back. One mutex guards the shared state, because
 * messages may come from several threads.
 */
#include "support/warning_collector.h"

#include <QtGlobal>

#include <mutex>

namespace velmorin::test {

namespace {
std::mutex gMutex;
bool gCollecting = false;
QStringList gWarnings;
QtMessageHandler gPrevious = nullptr;

void record(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  // The machine's fonts reporting missing shaping support for a script are no fault of a page.
  const bool fontNotice = message.contains(QLatin1String("OpenType support missing"));
  QtMessageHandler previous = nullptr;
  {
    const std::lock_guard lock(gMutex);
    if (gCollecting && type != QtDebugMsg && type != QtInfoMsg && !fontNotice) gWarnings << message;
    previous = gPrevious;
  }
  // Called with the lock released: a handler that logs something itself would come back into
  // record() and block on the mutex.
  if (previous) previous(type, context, message);
}
}  // namespace

WarningCollector::WarningCollector() {
  const std::lock_guard lock(gMutex);
  Q_ASSERT_X(!gCollecting, Q_FUNC_INFO, "one collector at a time");
  gCollecting = true;
  gWarnings.clear();
  // Installed under the lock, so a message from another thread waits in record() until gPrevious
  // is set.
  gPrevious = qInstallMessageHandler(&record);
}

WarningCollector::~WarningCollector() {
  QtMessageHandler previous = nullptr;
  {
    const std::lock_guard lock(gMutex);
    previous = gPrevious;
    gCollecting = false;
    gWarnings.clear();
  }
  qInstallMessageHandler(previous);
  // Cleared only after the old handler is back, so a message arriving in between is still
  // forwarded.
  const std::lock_guard lock(gMutex);
  gPrevious = nullptr;
}

QStringList WarningCollector::warnings() const {
  const std::lock_guard lock(gMutex);
  return gWarnings;
}

}  // namespace velmorin::test
