#include "core/widget/presentation/mutation_state.h"

#include <QPointer>

namespace velmorin {

namespace {

// Awaits the action and hands its outcome back, unless the state object went away meanwhile.
QCoro::Task<> watch(QCoro::Task<> action, QPointer<MutationState> owner,
                    std::function<void(AsyncMutation)> done) {
  std::optional<AsyncMutation> outcome;
  try {
    co_await action;
    outcome = AsyncMutation::success();
  } catch (...) {
    outcome = AsyncMutation::fail(AnyError::current(), StackTrace::current());
  }
  if (owner) done(std::move(*outcome));
}

}  // namespace

MutationState::MutationState(QObject* parent) : QObject(parent) {}

MutationState::MutationState(FailureCallback onFailure, QObject* parent)
    : QObject(parent), onFailure_(std::move(onFailure)) {}

MutationState::~MutationState() = default;

void MutationState::setOnFailure(FailureCallback onFailure) { onFailure_ = std::move(onFailure); }

QString MutationState::stateName() const {
  switch (state_.kind()) {
    case AsyncMutation::Kind::idle:
      return QStringLiteral("idle");
    case AsyncMutation::Kind::inProgress:
      return QStringLiteral("inProgress");
    case AsyncMutation::Kind::success:
      return QStringLiteral("success");
    case AsyncMutation::Kind::fail:
      break;
  }
  return QStringLiteral("fail");
}

void MutationState::follow(QCoro::Task<> action) {
  const quint64 generation = ++generation_;
  setState(AsyncMutation::inProgress());
  // The watching task runs on by itself; it only holds a guarded pointer to this object.
  watch(std::move(action), QPointer<MutationState>(this),
        [this, generation](AsyncMutation outcome) { complete(generation, std::move(outcome)); });
}

void MutationState::complete(quint64 generation, AsyncMutation outcome) {
  if (generation != generation_) return;  // a replaced action
  setState(std::move(outcome));
  if (const AsyncMutation::Fail* failure = state_.failure()) {
    // After the current frame, with the callback set at that time.
    QMetaObject::invokeMethod(
        this,
        [this, error = failure->error] {
          if (onFailure_) onFailure_(error);
        },
        Qt::QueuedConnection);
  }
}

void MutationState::setState(AsyncMutation state) {
  if (state == state_) return;
  state_ = std::move(state);
  Q_EMIT stateChanged();
}

}  // namespace velmorin
