#include "singbox/model/singbox_stats.h"

#include "singbox/model/singbox_json.h"

namespace velmorin {

using namespace singbox_json;

SingboxStats SingboxStats::fromJson(const Json& json) {
  return SingboxStats(integer(json, "connections-in"), integer(json, "connections-out"),
                      integer(json, "uplink"), integer(json, "downlink"),
                      integer(json, "uplink-total"), integer(json, "downlink-total"));
}

SingboxStats SingboxStats::fromJsonText(const QString& text) { return fromJson(parse(text)); }

Json SingboxStats::toJson() const {
  return Json{{"connections-in", connectionsIn_},
              {"connections-out", connectionsOut_},
              {"uplink", uplink_},
              {"downlink", downlink_},
              {"uplink-total", uplinkTotal_},
              {"downlink-total", downlinkTotal_}};
}

QString SingboxStats::toString() const {
  return QStringLiteral(
             "SingboxStats(connectionsIn: %1, connectionsOut: %2, uplink: %3, downlink: %4, "
             "uplinkTotal: %5, downlinkTotal: %6)")
      .arg(connectionsIn_)
      .arg(connectionsOut_)
      .arg(uplink_)
      .arg(downlink_)
      .arg(uplinkTotal_)
      .arg(downlinkTotal_);
}

size_t qHash(const SingboxStats& s, size_t seed) {
  return qHashMulti(seed, s.connectionsIn(), s.connectionsOut(), s.uplink(), s.downlink(),
                    s.uplinkTotal(), s.downlinkTotal());
}

}  // namespace velmorin
