#include "servers/exit_ip_peer.h"

namespace velmorin::peers {

std::optional<PeerReply> ExitIpPeer::handle(const PeerRequest& request) {
  if (request.path != path_) return std::nullopt;
  if (request.method != "GET") return PeerReply::text(405, "method not allowed");
  return PeerReply::text(200, body_, "application/json");
}

}  // namespace velmorin::peers
