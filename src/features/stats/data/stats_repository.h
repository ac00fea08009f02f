#pragma once

#include "core/async/stream.h"
#include "core/logger/layer_loggers.h"
#include "core/model/result.h"
#include "core/state/provider.h"
#include "features/stats/model/stats_entity.h"
#include "features/stats/model/stats_failure.h"

#include <memory>

namespace velmorin {

class SingboxService;

using StatsResult = Result<StatsFailure, StatsEntity>;

/// The engine's traffic figures.
class StatsRepository {
 public:
  virtual ~StatsRepository() = default;
  /// Every statistics message as figures; a stream error becomes an unexpected failure result
  /// and the stream goes on. Throws SingboxCommandError when the engine refuses the command
  /// client.
  virtual Stream<StatsResult> watchStats() = 0;
};

class StatsRepositoryImpl final : public StatsRepository, public InfraLogger {
 public:
  explicit StatsRepositoryImpl(std::shared_ptr<SingboxService> service)
      : service_(std::move(service)) {}
  Stream<StatsResult> watchStats() override;

 private:
  std::shared_ptr<SingboxService> service_;
};

/// The statistics repository over the engine service, kept for the run.
std::shared_ptr<StatsRepository> makeStatsRepository(Ref& ref);
inline const auto statsRepositoryProvider =
    Provider<std::shared_ptr<StatsRepository>>("statsRepositoryProvider", makeStatsRepository);

}  // namespace velmorin
