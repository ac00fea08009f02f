#include "v2ray/v2ray_probe.h"

#include <cstdlib>

extern "C" char* velmorinCoreProbe(char* host, int port, char* tlsName, int insecure,
                                   int timeoutMs);
extern "C" char* velmorinCoreOutboundFailure(char* tag);

namespace velmorin_engine {

std::map<std::string, ProbeTarget> probeTargets(const Json& config) {
  std::map<std::string, ProbeTarget> targets;
  for (const auto& o : config.value("outbounds", Json::array())) {
    if (!o.is_object()) continue;
    ProbeTarget target{optionText(o, "server", ""), int(optionInt(o, "server_port", 0)), {}, false};
    if (target.host.empty() || target.port <= 0) continue;
    const std::string type = optionText(o, "type", "");
    if (type == "wireguard" || type == "tuic") continue;  // UDP; TUIC tells its own reason
    const Json transport = o.value("transport", Json::object());
    if (transport.is_object() && optionText(transport, "type", "") == "quic") continue;
    const Json tls = o.value("tls", Json::object());
    if (tls.is_object() && optionBool(tls, "enabled", false)) {
      target.tlsName = optionText(tls, "server_name", "");
      if (target.tlsName.empty()) target.tlsName = target.host;
      target.insecure = optionBool(tls, "insecure", false);
    }
    targets[optionText(o, "tag", "")] = std::move(target);
  }
  return targets;
}

std::string explainFailure(const ProbeTarget& target, int timeoutMs) {
  char* answer = velmorinCoreProbe(const_cast<char*>(target.host.c_str()), target.port,
                                   const_cast<char*>(target.tlsName.c_str()),
                                   target.insecure ? 1 : 0, timeoutMs);
  std::string reason = answer ? answer : "";
  std::free(answer);
  return reason.empty() ? "the server answered, but the test request through it failed" : reason;
}

std::string outboundFailure(const std::string& tag) {
  char* answer = velmorinCoreOutboundFailure(const_cast<char*>(tag.c_str()));
  std::string reason = answer ? answer : "";
  std::free(answer);
  return reason;
}

}  // namespace velmorin_engine
