#pragma once

#include <QHashFunctions>
#include <QString>

namespace velmorin {

/// The traffic figures the screens show: the current rates (bytes per second) and the engine's
/// totals (bytes).
struct StatsEntity {
  qint64 uplink = 0;
  qint64 downlink = 0;
  qint64 uplinkTotal = 0;
  qint64 downlinkTotal = 0;

  /// All four figures 0: what the screens show while the engine does not run.
  static constexpr StatsEntity empty() { return {}; }

  /// "StatsEntity(uplink: 1, downlink: 2, uplinkTotal: 3, downlinkTotal: 4)".
  QString toString() const;
  friend bool operator==(const StatsEntity&, const StatsEntity&) = default;
};

size_t qHash(const StatsEntity& stats, size_t seed = 0);

}  // namespace velmorin
