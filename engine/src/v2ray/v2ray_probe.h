// Telling why a server failed its URL test: it is asked again directly, over TCP and with the
// TLS (or REALITY) handshake its outbound makes.
#pragma once

#include "config.h"

#include <map>
#include <string>

namespace velmorin_engine {

/// How to reach one outbound's server directly.
struct ProbeTarget {
  std::string host;
  int port = 0;
  std::string tlsName;  // empty without TLS
  bool insecure = false;
  std::string realityKey;  // REALITY's handshake instead of TLS's when set
  std::string realityShortId;
  std::string fingerprint;
};

/// The servers of the configuration's outbounds that speak TCP to them, by tag.
std::map<std::string, ProbeTarget> probeTargets(const Json& config);

/// The reason in plain words why the server of `target` could not be used.
std::string explainFailure(const ProbeTarget& target, int timeoutMs);

/// Why the outbound `tag` of the running core last failed, when it knows ("" otherwise): our own
/// outbounds over QUIC tell what their server said.
std::string outboundFailure(const std::string& tag);

}  // namespace velmorin_engine
