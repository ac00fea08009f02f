#include "core/async/worker_pool.h"

#include <QObject>
#include <QThreadPool>

namespace velmorin {

WorkerPool::WorkerPool(int maxThreads) : maxThreads_(maxThreads) {}

WorkerPool::~WorkerPool() {
  if (pool_) pool_->waitForDone();
  receiver_.reset();
}

void WorkerPool::start(std::function<void()> job) {
  VELMORIN_ASSERT_UI_THREAD();
  if (!pool_) {
    pool_ = std::make_unique<QThreadPool>();
    if (maxThreads_ > 0) pool_->setMaxThreadCount(maxThreads_);
    pool_->setExpiryTimeout(-1);  // workers keep their thread (and what they loaded) for the run
    receiver_ = std::make_unique<QObject>();
  }
  pool_->start(std::move(job));
}

void WorkerPool::deliver(std::function<void()> fn) {
  QMetaObject::invokeMethod(receiver_.get(), std::move(fn), Qt::QueuedConnection);
}

int WorkerPool::activeThreadCount() const { return pool_ ? pool_->activeThreadCount() : 0; }

}  // namespace velmorin
