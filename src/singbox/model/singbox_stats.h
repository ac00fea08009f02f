#pragma once

#include <nlohmann/json_fwd.hpp>

#include <QHashFunctions>
#include <QString>

namespace velmorin {

/// The engine's traffic counters: connection counts, current rates and totals.
class SingboxStats {
 public:
  SingboxStats() = default;
  SingboxStats(qint64 connectionsIn, qint64 connectionsOut, qint64 uplink, qint64 downlink,
               qint64 uplinkTotal, qint64 downlinkTotal)
      : connectionsIn_(connectionsIn),
        connectionsOut_(connectionsOut),
        uplink_(uplink),
        downlink_(downlink),
        uplinkTotal_(uplinkTotal),
        downlinkTotal_(downlinkTotal) {}

  /// Requires the six keys, each with an integer; throws SingboxFormatError.
  static SingboxStats fromJson(const nlohmann::ordered_json& json);
  static SingboxStats fromJsonText(const QString& text);
  /// "connections-in", "connections-out", "uplink", "downlink", "uplink-total",
  /// "downlink-total", in that order.
  nlohmann::ordered_json toJson() const;

  qint64 connectionsIn() const { return connectionsIn_; }
  qint64 connectionsOut() const { return connectionsOut_; }
  qint64 uplink() const { return uplink_; }
  qint64 downlink() const { return downlink_; }
  qint64 uplinkTotal() const { return uplinkTotal_; }
  qint64 downlinkTotal() const { return downlinkTotal_; }

  /// "SingboxStats(connectionsIn: 1, connectionsOut: 1, uplink: ...)".
  QString toString() const;
  friend bool operator==(const SingboxStats&, const SingboxStats&) = default;

 private:
  qint64 connectionsIn_ = 0;
  qint64 connectionsOut_ = 0;
  qint64 uplink_ = 0;
  qint64 downlink_ = 0;
  qint64 uplinkTotal_ = 0;
  qint64 downlinkTotal_ = 0;
};

size_t qHash(const SingboxStats& stats, size_t seed = 0);

}  // namespace velmorin
