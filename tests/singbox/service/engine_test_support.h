// Helpers for tests that drive the engine library from worker threads.
#pragma once

#include "singbox/service/native_port.h"
#include "support/free_port.h"
#include "support/wait.h"

#include <QStringList>
#include <QTcpServer>
#include <QTest>
#include <QThreadPool>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

namespace velmorin::testing {

/// Runs `fn` on a worker of `pool` and waits for it while the UI loop keeps running; rethrows
/// what the worker threw.
template <typename Fn>
auto onWorker(QThreadPool& pool, Fn fn) -> decltype(fn()) {
  using R = decltype(fn());
  struct Shared {
    std::atomic<bool> done{false};
    std::exception_ptr error;
    std::optional<std::conditional_t<std::is_void_v<R>, bool, R>> value;
  };
  auto shared = std::make_shared<Shared>();
  pool.start([shared, fn]() mutable {
    try {
      if constexpr (std::is_void_v<R>) {
        fn();
      } else {
        shared->value = fn();
      }
    } catch (...) {
      shared->error = std::current_exception();
    }
    shared->done = true;
  });
  if (!test::waitUntil([&] { return shared->done.load(); })) {
    throw std::runtime_error("worker call did not finish");
  }
  if (shared->error) std::rethrow_exception(shared->error);
  if constexpr (!std::is_void_v<R>) return std::move(*shared->value);
}

/// Collects every text that reaches a port.
class PortRecorder {
 public:
  explicit PortRecorder(const QString& name) : port_(name) {
    QObject::connect(&port_, &ReceivePort::messageReceived,
                     [this](const QString& text) { texts_.append(text); });
  }
  qint64 number() const { return port_.number(); }
  ReceivePort& port() { return port_; }
  const QStringList& texts() const { return texts_; }
  bool waitFor(const std::function<bool(const QStringList&)>& done) {
    return test::waitUntil([&] { return done(texts_); });
  }

 private:
  ReceivePort port_;
  QStringList texts_;
};

}  // namespace velmorin::testing
