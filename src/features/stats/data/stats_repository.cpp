#include "features/stats/data/stats_repository.h"

#include "core/async/stream_exception_handler.h"
#include "singbox/service/singbox_service.h"
#include "singbox/service/singbox_service_provider.h"

namespace velmorin {

Stream<StatsResult> StatsRepositoryImpl::watchStats() {
  const Stream<StatsEntity> figures = service_->watchStats().map([](const SingboxStats& stats) {
    return StatsEntity{stats.uplink(), stats.downlink(), stats.uplinkTotal(),
                       stats.downlinkTotal()};
  });
  return StreamExceptionHandler::handleExceptions(
      figures, [](const AnyError& error, const StackTrace& stackTrace) {
        return StatsFailure::unexpected(error, stackTrace);
      });
}

std::shared_ptr<StatsRepository> makeStatsRepository(Ref& ref) {
  return std::make_shared<StatsRepositoryImpl>(ref.watch(singboxServiceProvider));
}

}  // namespace velmorin
