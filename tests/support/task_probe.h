#pragma once

#include <QCoro/QCoroTask>

#include <exception>
#include <memory>
#include <optional>

namespace velmorin::test {

/// Follows a running task and keeps its outcome, so that a test can drive the task's clock and
/// look at the outcome afterwards (QCoro::waitFor needs default-constructible values).
template <typename T>
class TaskProbe {
 public:
  explicit TaskProbe(QCoro::Task<T> task) : state_(std::make_shared<State>()) {
    follow(std::move(task), state_);
  }

  bool done() const { return state_->value.has_value() || state_->error != nullptr; }
  bool threw() const { return state_->error != nullptr; }
  const T& value() const { return *state_->value; }
  std::exception_ptr error() const { return state_->error; }

 private:
  struct State {
    std::optional<T> value;
    std::exception_ptr error;
  };

  static QCoro::Task<> follow(QCoro::Task<T> task, std::shared_ptr<State> state) {
    try {
      state->value.emplace(co_await task);
    } catch (...) {
      state->error = std::current_exception();
    }
  }

  std::shared_ptr<State> state_;
};

}  // namespace velmorin::test
