#pragma once

// The four exit-IP services of the development server, on the plain HTTP listener, each under a
// prefix of its own ("/exit-ip/one" ... "/exit-ip/four") followed by the service's own path. They
// answer a fixed address in their own body shape; the development profile points the client's
// four service settings at them.

#include "servers/peer.h"

#include <memory>

namespace velmorin::peers {

/// Answers GET `path` (the prefix and the service's path) with `body` as JSON; nothing else.
class ExitIpPeer final : public Peer {
 public:
  ExitIpPeer(QString path, QByteArray body) : path_(std::move(path)), body_(std::move(body)) {}
  std::optional<PeerReply> handle(const PeerRequest& request) override;

 private:
  QString path_;
  QByteArray body_;
};

std::unique_ptr<Peer> makeExitIpServiceOne();    // "/exit-ip/one/json/"
std::unique_ptr<Peer> makeExitIpServiceTwo();    // "/exit-ip/two/geoip/"
std::unique_ptr<Peer> makeExitIpServiceThree();  // "/exit-ip/three/"
std::unique_ptr<Peer> makeExitIpServiceFour();   // "/exit-ip/four/json/"

}  // namespace velmorin::peers
