#pragma once

#include "core/model/async_mutation.h"

#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>
#include <QObject>

#include <functional>

namespace velmorin {

/// The state of a page's one-shot user action (a selection, a save), owned by the page's view
/// model.
///
/// setFuture() follows an action: the state becomes inProgress, then success or fail when the
/// action completes. A later setFuture() replaces the followed action; the outcome of a
/// replaced action changes nothing, and neither does one that completes after this object is
/// gone. Each failure is reported once through the failure callback, queued to the event loop
/// so that it runs after the current frame; a success calls nothing.
class MutationState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Owned by a page's view model")
  /// "idle", "inProgress", "success" or "fail".
  Q_PROPERTY(QString state READ stateName NOTIFY stateChanged)
  Q_PROPERTY(bool inProgress READ inProgress NOTIFY stateChanged)

 public:
  using FailureCallback = std::function<void(const AnyError& error)>;

  explicit MutationState(QObject* parent = nullptr);
  explicit MutationState(FailureCallback onFailure, QObject* parent = nullptr);
  ~MutationState() override;

  /// Follows `action`, a task that is already running; its value is not used.
  template <typename T>
  void setFuture(QCoro::Task<T> action) {
    if constexpr (std::is_void_v<T>) {
      follow(std::move(action));
    } else {
      follow([](QCoro::Task<T> t) -> QCoro::Task<> { co_await t; }(std::move(action)));
    }
  }

  /// Replaces the failure callback; an empty one turns the reports off.
  void setOnFailure(FailureCallback onFailure);

  const AsyncMutation& state() const { return state_; }
  QString stateName() const;
  bool inProgress() const { return state_.isInProgress(); }

 Q_SIGNALS:
  void stateChanged();

 private:
  void follow(QCoro::Task<> action);
  void complete(quint64 generation, AsyncMutation outcome);
  void setState(AsyncMutation state);

  AsyncMutation state_ = AsyncMutation::idle();
  FailureCallback onFailure_;
  quint64 generation_ = 0;  // counts setFuture() calls; only the latest action's outcome counts
};

}  // namespace velmorin
