#include "features/stats/notifier/stats_notifier.h"

#include "features/connection/notifier/connection_notifier.h"
#include "features/stats/data/stats_repository.h"

namespace velmorin {

using namespace std::chrono_literals;

QCoro::Task<Stream<StatsEntity>> StatsNotifier::build() {
  ref().disposeDelay(10s);
  const bool running = co_await ref().watchFuture(serviceRunningProvider);
  if (!running) {
    StreamController<StatsEntity> zeros;  // buffered until the state listens
    zeros.add(StatsEntity::empty());
    co_return zeros.stream();
  }
  const auto repository = ref().watch(statsRepositoryProvider);
  co_return repository->watchStats().map(
      [](const StatsResult& result) { return result.getOrElse(StatsEntity::empty()); });
}

}  // namespace velmorin
