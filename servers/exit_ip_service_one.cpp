#include "servers/exit_ip_peer.h"

namespace velmorin::peers {

std::unique_ptr<Peer> makeExitIpServiceOne() {
  return std::make_unique<ExitIpPeer>(
      QStringLiteral("/exit-ip/one/json/"),
      R"({"ip":"203.0.113.1","network":"203.0.113.0/24","version":"IPv4","city":"Frankfurt am Main",
"region":"Hesse","region_code":"HE","country":"DE","country_name":"Germany","country_code":"DE",
"country_code_iso3":"DEU","in_eu":true,"postal":"60313","latitude":50.11,"longitude":8.68,
"timezone":"Europe/Berlin","utc_offset":"+0100","asn":"AS64500","org":"Example Transit"})");
}

}  // namespace velmorin::peers
