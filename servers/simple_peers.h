#pragma once

// Small peers of the development server: the geo-IP service of the first-run intro and the
// connectivity targets of start-up (plain answers and DNS-over-HTTPS in JSON).

#include "servers/peer.h"

#include <QString>

namespace velmorin::peers {

/// GET "/geoip/": {"ip": ..., "country_code": <code>, "country_name": ...}.
class GeoIpPeer final : public Peer {
 public:
  explicit GeoIpPeer(QString countryCode = QStringLiteral("NL"))
      : countryCode_(std::move(countryCode)) {}
  std::optional<PeerReply> handle(const PeerRequest& request) override;

 private:
  QString countryCode_;
};

/// "/generate_204" answers 204; "/resolve" and "/dns-query" answer DNS JSON: the loopback address
/// for "localhost" and every name under "velmorin.test", no records otherwise.
class ConnectivityPeer final : public Peer {
 public:
  std::optional<PeerReply> handle(const PeerRequest& request) override;
};

}  // namespace velmorin::peers
