#include "v2ray/v2ray_probe.h"

#include <cstdlib>

extern "C" char* velmorinCoreProbe(char* host, int port, char* tlsName, int insecure,
                                   char* realityKey, char* shortId, char* fingerprint,
                                   int timeoutMs);
extern "C" char* velmorinCoreOutboundFailure(char* tag);

namespace velmorin_engine {

std::map<std::string, ProbeTarget> probeTargets(const Json& config) {
  std::map<std::string, ProbeTarget> targets;
  for (const auto& o : config.value("outbounds", Json::array())) {
    if (!o.is_object()) continue;
    ProbeTarget target;
    target.host = optionText(o, "server", "");
    target.port = int(optionInt(o, "server_port", 0));
    if (target.host.empty() || target.port <= 0) continue;
    const std::string type = optionText(o, "type", "");
    // UDP, or a login past the TCP connection: these outbounds tell their own reason
    if (type == "wireguard" || type == "hysteria" || type == "hysteria2" || type == "tuic" ||
        type == "ssh")
      continue;
    const Json transport = o.value("transport", Json::object());
    if (transport.is_object() && optionText(transport, "type", "") == "quic") continue;
    // A plugin in QUIC mode reaches its server over UDP; the plugin tells its own failures.
    if (const std::string opts = ";" + optionText(o, "plugin_opts", "") + ";";
        !optionText(o, "plugin", "").empty() && opts.find(";mode=quic") != std::string::npos)
      continue;
    const Json tls = o.value("tls", Json::object());
    if (tls.is_object() && optionBool(tls, "enabled", false)) {
      target.tlsName = optionText(tls, "server_name", "");
      if (target.tlsName.empty()) target.tlsName = target.host;
      target.insecure = optionBool(tls, "insecure", false);
      if (const auto reality = tls.find("reality");
          reality != tls.end() && reality->is_object() && optionBool(*reality, "enabled", false)) {
        target.realityKey = optionText(*reality, "public_key", "");
        target.realityShortId = optionText(*reality, "short_id", "");
        if (const auto utls = tls.find("utls");
            utls != tls.end() && utls->is_object() && optionBool(*utls, "enabled", false)) {
          target.fingerprint = optionText(*utls, "fingerprint", "");
        }
      }
    }
    targets[optionText(o, "tag", "")] = std::move(target);
  }
  return targets;
}

std::string explainFailure(const ProbeTarget& target, int timeoutMs) {
  char* answer =
      velmorinCoreProbe(const_cast<char*>(target.host.c_str()), target.port,
                        const_cast<char*>(target.tlsName.c_str()), target.insecure ? 1 : 0,
                        const_cast<char*>(target.realityKey.c_str()),
                        const_cast<char*>(target.realityShortId.c_str()),
                        const_cast<char*>(target.fingerprint.c_str()), timeoutMs);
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
