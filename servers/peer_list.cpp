#include "servers/peer_list.h"

#include "servers/backend_peer.h"
#include "servers/dev_sample.h"
#include "servers/exit_ip_peer.h"
#include "servers/simple_peers.h"
#include "servers/update_host_peer.h"

namespace velmorin::peers {
namespace {

std::unique_ptr<Peer> makeBackend(PeerContext& context) {
  auto backend = std::make_unique<BackendPeer>();
  const auto accounts =
      loadSampleData(*backend, sampleDir(), context.samplePassword, context.siteHost);
  putSampleRelease(*backend, QStringLiteral("http://127.0.0.1:18080"));
  context.out << "Sample users (password: " << context.samplePassword << "):\n";
  for (const SampleAccount& account : accounts)
    context.out << "  " << account.email << (account.premium ? "  (premium)" : "  (free)") << "\n";
  QTextStream* out = &context.out;
  backend->setMailListener([out](const CapturedMail& mail) {
    *out << "Mail (" << mail.kind << ") to " << mail.to << ": " << mail.link << "\n";
    out->flush();
  });
  backend->setClientListener([out](const SeenClient& client) {
    *out << "Client: Origin \"" << client.origin << "\" User-Agent \"" << client.userAgent
         << "\"\n";
    out->flush();
  });
  return backend;
}

}  // namespace

const std::vector<PeerEntry>& developmentPeers() {
  static const std::vector<PeerEntry> list = {
      {QStringLiteral("backend"), makeBackend},
      {QStringLiteral("geo-ip"), [](PeerContext&) { return std::make_unique<GeoIpPeer>(); }},
      {QStringLiteral("connectivity"),
       [](PeerContext&) { return std::make_unique<ConnectivityPeer>(); }},
      {QStringLiteral("exit-ip-one"), [](PeerContext&) { return makeExitIpServiceOne(); }},
      {QStringLiteral("exit-ip-two"), [](PeerContext&) { return makeExitIpServiceTwo(); }},
      {QStringLiteral("exit-ip-three"), [](PeerContext&) { return makeExitIpServiceThree(); }},
      {QStringLiteral("exit-ip-four"), [](PeerContext&) { return makeExitIpServiceFour(); }},
      {QStringLiteral("update-host"),
       [](PeerContext&) -> std::unique_ptr<Peer> { return makeDevelopmentUpdateHost(); }},
  };
  return list;
}

}  // namespace velmorin::peers
