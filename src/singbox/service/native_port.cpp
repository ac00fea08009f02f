#include "singbox/service/native_port.h"

#include <QHash>
#include <QMetaObject>
#include <QMutex>

namespace velmorin {

struct NativePortRegistry::State {
  QMutex mutex;
  qint64 nextNumber = 1;
  QHash<qint64, ReceivePort*> ports;
};

NativePortRegistry& NativePortRegistry::instance() {
  // Deliberately never destroyed: engine threads may post until the process is gone.
  static auto* registry = new NativePortRegistry();
  return *registry;
}

NativePortRegistry::NativePortRegistry() : state_(new State) {
  host_.context = this;
  host_.post = [](void* context, int64_t port, const char* text) -> int {
    return static_cast<NativePortRegistry*>(context)->post(port, text) ? 1 : 0;
  };
}

bool NativePortRegistry::post(qint64 port, const char* utf8) {
  // Decoded before taking the lock; posting under the lock keeps the order of every port.
  const QString text = utf8 ? QString::fromUtf8(utf8) : QString();
  QMutexLocker lock(&state_->mutex);
  ReceivePort* receiver = state_->ports.value(port, nullptr);
  if (!receiver) return false;
  if (utf8) {
    QMetaObject::invokeMethod(
        receiver, [receiver, text] { receiver->deliver(text); }, Qt::QueuedConnection);
  }
  return true;
}

qint64 NativePortRegistry::open(ReceivePort* port) {
  QMutexLocker lock(&state_->mutex);
  const qint64 number = state_->nextNumber++;
  state_->ports.insert(number, port);
  return number;
}

void NativePortRegistry::close(qint64 number) {
  QMutexLocker lock(&state_->mutex);
  state_->ports.remove(number);
}

ReceivePort::ReceivePort(QString name, QObject* parent) : QObject(parent), name_(std::move(name)) {
  number_ = NativePortRegistry::instance().open(this);
}

ReceivePort::~ReceivePort() { close(); }

void ReceivePort::close() {
  if (closed_) return;
  closed_ = true;
  NativePortRegistry::instance().close(number_);
}

void ReceivePort::deliver(const QString& text) {
  if (!closed_) Q_EMIT messageReceived(text);
}

}  // namespace velmorin
