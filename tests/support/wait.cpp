#include "support/wait.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QThread>

namespace velmorin::test {

void drainEvents() {
  // Work that keeps making work (a timer that restarts itself) ends the drain after many passes.
  constexpr int kMaxPasses = 10000;
  int idlePasses = 0;
  for (int pass = 0; pass < kMaxPasses && idlePasses < 2; ++pass) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    auto* dispatcher = QAbstractEventDispatcher::instance(QThread::currentThread());
    const bool worked = dispatcher && dispatcher->processEvents(QEventLoop::AllEvents);
    idlePasses = worked ? 0 : idlePasses + 1;
  }
}

}  // namespace velmorin::test
