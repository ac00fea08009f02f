#pragma once

#include "core/logger/layer_loggers.h"
#include "core/state/stream_notifier.h"
#include "features/stats/model/stats_entity.h"

namespace velmorin {

/// The traffic figures: the engine's while it runs (zeros after a failed message, until the
/// next good one), the zero record once while it does not. An error only when the engine refused
/// the statistics stream. Rebuilt when the running state or the repository changes. Needs
/// serviceRunningProvider and statsRepositoryProvider.
class StatsNotifier : public StreamNotifier<StatsEntity>, public AppLogger {
 public:
  QCoro::Task<Stream<StatsEntity>> build() override;
};

/// Released 10 s after the last listener leaves.
inline const auto statsNotifierProvider =
    StreamNotifierProvider<StatsNotifier>::autoDispose("statsNotifierProvider");

}  // namespace velmorin
