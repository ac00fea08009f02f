#include "servers/exit_ip_peer.h"

namespace velmorin::peers {

std::unique_ptr<Peer> makeExitIpServiceTwo() {
  return std::make_unique<ExitIpPeer>(
      QStringLiteral("/exit-ip/two/geoip/"),
      R"({"organization_name":"Example Hosting","region":"North Holland","accuracy":20,"asn":64501,
"organization":"AS64501 Example Hosting","timezone":"Europe/Amsterdam","longitude":"4.9",
"country_code3":"NLD","area_code":"0","ip":"203.0.113.2","city":"Amsterdam","country":"Netherlands",
"continent_code":"EU","country_code":"NL","latitude":"52.37","asn_organization":"Example Hosting"})");
}

}  // namespace velmorin::peers
