#include "features/log/notifier/logs_overview_notifier.h"

#include "core/async/fire_and_forget.h"
#include "core/state/async_provider.h"
#include "core/state/clock_provider.h"

#include <algorithm>

namespace velmorin {

using namespace std::chrono_literals;

LogsOverviewState LogsOverviewNotifier::build() {
  ref().disposeDelay(20s);
  Clock& clock = *ref().read(clockProvider);
  throttle_ = std::make_unique<TrailingThrottle>(kThrottle, clock);
  debouncer_ = std::make_unique<CallbackDebouncer>(clock);

  const std::weak_ptr<LogsOverviewNotifier> weak = weak_from_this();
  ref().onDispose([weak] {
    if (auto self = weak.lock()) {
      self->logger().debug(QStringLiteral("disposing"));
      self->subscription_.cancel();
      self->throttle_->cancel();
      self->held_.reset();
    }
  });
  ref().onCancel([weak] {
    auto self = weak.lock();
    if (!self || self->updatesPaused_) return;
    self->logger().debug(QStringLiteral("pausing"));
    self->pauseUpdates();
  });
  ref().onResume([weak] {
    auto self = weak.lock();
    if (!self || !self->mounted() || self->state().paused || !self->updatesPaused_) return;
    self->logger().debug(QStringLiteral("resuming"));
    self->resumeUpdates();
  });

  fireAndForget(addListeners());
  return LogsOverviewState{};
}

QCoro::Task<> LogsOverviewNotifier::addListeners() {
  auto self = shared_from_this();
  logger().debug(QStringLiteral("adding listeners"));
  subscription_.cancel();
  throttle_->cancel();
  held_.reset();
  try {
    // Awaited only while start-up still prepares it; a repository that failed fails here.
    auto repository = co_await ref().container().future(logRepositoryProvider);
    if (!mounted()) co_return;
    repository_ = std::move(repository);
  } catch (...) {
    // The page stays loading: without its start-up step there is no log to follow.
    logger().warning(QStringLiteral("no log repository"), AnyError::current());
    co_return;
  }
  const std::weak_ptr<LogsOverviewNotifier> weak = self;
  subscription_ = repository_->watchLogs().listen([weak](const LogsResult& event) {
    auto notifier = weak.lock();
    if (!notifier) return;
    notifier->throttle_->call([weak, event] {
      if (auto throttled = weak.lock()) throttled->receive(event);
    });
  });
}

void LogsOverviewNotifier::receive(const LogsResult& event) {
  if (!mounted()) return;
  if (updatesPaused_) {
    held_ = event;  // only the newest matters: each list replaces the one before
    return;
  }
  apply(event);
}

void LogsOverviewNotifier::apply(const LogsResult& event) {
  LogsOverviewState next = state();
  if (event.isRight()) {
    raw_ = event.right();
    std::reverse(raw_.begin(), raw_.end());
    next.logs = AsyncValue<QList<LogEntity>>::data(computeEntries());
  } else {
    raw_.clear();
    next.logs =
        AsyncValue<QList<LogEntity>>::error(AnyError::of(event.left()), StackTrace::current());
  }
  setState(std::move(next));
}

QList<LogEntity> LogsOverviewNotifier::computeEntries() const {
  if (!levelFilter_ && filter_.isEmpty()) return raw_;
  QList<LogEntity> entries;
  for (const LogEntity& entity : raw_) {
    if (!filter_.isEmpty() && !entity.message.contains(filter_)) continue;
    if (levelFilter_ && entity.level && *entity.level < *levelFilter_) continue;
    entries.append(entity);
  }
  return entries;
}

void LogsOverviewNotifier::filterLevel(std::optional<LogLevel> level) {
  levelFilter_ = level;
  if (state().logs.kind() != AsyncValue<QList<LogEntity>>::Kind::Data) return;
  LogsOverviewState next = state();
  next.logs = AsyncValue<QList<LogEntity>>::data(computeEntries());
  next.levelFilter = level;
  setState(std::move(next));
}

void LogsOverviewNotifier::filterMessage(std::optional<QString> text) {
  filter_ = text.value_or(QString());
  const std::weak_ptr<LogsOverviewNotifier> weak = weak_from_this();
  debouncer_->call([weak] {
    auto self = weak.lock();
    if (!self || !self->mounted()) return;
    if (self->state().logs.kind() != AsyncValue<QList<LogEntity>>::Kind::Data) return;
    LogsOverviewState next = self->state();
    next.logs = AsyncValue<QList<LogEntity>>::data(self->computeEntries());
    next.filter = self->filter_;
    self->setState(std::move(next));
  });
}

QCoro::Task<> LogsOverviewNotifier::clear() {
  auto self = shared_from_this();
  logger().debug(QStringLiteral("clearing"));
  std::shared_ptr<LogRepository> repository = repository_;
  if (!repository) {
    try {
      repository = co_await ref().container().future(logRepositoryProvider);
    } catch (...) {
      logger().warning(QStringLiteral("error clearing logs"), AnyError::current());
      co_return;
    }
  }
  const Result<LogFailure, Unit> cleared = co_await repository->clearLogs().run();
  if (!mounted()) co_return;
  if (cleared.isLeft()) {
    logger().warning(QStringLiteral("error clearing logs"), AnyError::of(cleared.left()));
    co_return;
  }
  raw_.clear();
  LogsOverviewState next = state();
  next.logs = AsyncValue<QList<LogEntity>>::data({});
  setState(std::move(next));
}

void LogsOverviewNotifier::pause() {
  logger().debug(QStringLiteral("pausing"));
  pauseUpdates();
  LogsOverviewState next = state();
  next.paused = true;
  setState(std::move(next));
}

void LogsOverviewNotifier::resume() {
  logger().debug(QStringLiteral("resuming"));
  resumeUpdates();
  LogsOverviewState next = state();
  next.paused = false;
  setState(std::move(next));
}

void LogsOverviewNotifier::pauseUpdates() { updatesPaused_ = true; }

void LogsOverviewNotifier::resumeUpdates() {
  updatesPaused_ = false;
  if (auto held = std::exchange(held_, std::nullopt)) apply(*held);
}

}  // namespace velmorin
