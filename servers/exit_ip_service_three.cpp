#include "servers/exit_ip_peer.h"

namespace velmorin::peers {

std::unique_ptr<Peer> makeExitIpServiceThree() {
  return std::make_unique<ExitIpPeer>(
      QStringLiteral("/exit-ip/three/"),
      R"({"ip":"203.0.113.3","success":true,"type":"IPv4","continent":"Europe","continent_code":"EU",
"country":"France","country_code":"FR","region":"Ile-de-France","region_code":"IDF","city":"Paris",
"latitude":48.85,"longitude":2.35,"is_eu":true,"postal":"75001","calling_code":"33",
"capital":"Paris","borders":"AD,BE,CH,DE,ES,IT,LU,MC","flag":{"img":"","emoji":"","emoji_unicode":""},
"connection":{"asn":64502,"org":"Exemple Reseau","isp":"Exemple Reseau","domain":"example.fr"},
"timezone":{"id":"Europe/Paris","abbr":"CET","is_dst":false,"offset":3600,"utc":"+01:00"}})");
}

}  // namespace velmorin::peers
