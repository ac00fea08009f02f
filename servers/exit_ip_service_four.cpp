#include "servers/exit_ip_peer.h"

namespace velmorin::peers {

std::unique_ptr<Peer> makeExitIpServiceFour() {
  return std::make_unique<ExitIpPeer>(
      QStringLiteral("/exit-ip/four/json/"),
      R"({"ip":"203.0.113.4","hostname":"host.example","city":"Tehran","region":"Tehran","country":"IR",
"loc":"35.69,51.42","org":"AS64503 Example Pars","postal":"","timezone":"Asia/Tehran"})");
}

}  // namespace velmorin::peers
