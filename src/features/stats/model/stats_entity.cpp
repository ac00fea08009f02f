#include "features/stats/model/stats_entity.h"

#include "core/localization/translations.h"
#include "features/stats/model/stats_failure.h"

namespace velmorin {

QString StatsEntity::toString() const {
  return QStringLiteral("StatsEntity(uplink: %1, downlink: %2, uplinkTotal: %3, downlinkTotal: %4)")
      .arg(uplink)
      .arg(downlink)
      .arg(uplinkTotal)
      .arg(downlinkTotal);
}

size_t qHash(const StatsEntity& stats, size_t seed) {
  return qHashMulti(seed, stats.uplink, stats.downlink, stats.uplinkTotal, stats.downlinkTotal);
}

FailurePair StatsFailure::present(const Translations& t) const {
  return {t.failure().unexpected(), std::nullopt};
}

QString StatsFailure::toString() const {
  const QString error = fields_.error ? fields_.error->toString() : QStringLiteral("null");
  const QString trace =
      fields_.stackTrace.isEmpty() ? QStringLiteral("null") : fields_.stackTrace.toString();
  return QStringLiteral("StatsFailure.unexpected(error: %1, stackTrace: %2)").arg(error, trace);
}

}  // namespace velmorin
