// The engine's full configuration in the v2ray core's own JSON: outbounds with their transports
// and TLS, DNS servers, route rules and the log level. Outbound groups and the mixed port are
// served by our own code around the core.
#pragma once

#include "box_log.h"
#include "config.h"

#include <map>
#include <string>

namespace velmorin_engine {

/// The socket mark of the engine's own traffic in TUN mode (the Go part's routeMark).
constexpr int kRouteMark = 2022;

struct V2rayConfig {
  Json core;                   // v2ray's configuration
  Json host = Json::object();  // run by our Go code: "wireguard", "ssh", "tun", "streams"
  std::map<std::string, std::string> leftOut;  // outbound tag → what the core lacks
};

/// Translates the full configuration. Rules and inbounds the core cannot follow are left out with
/// a line in `log`; outbounds it cannot speak are listed in `leftOut`. WireGuard and SSH
/// outbounds, the TUN inbound and the route (rules, rule sets, the final outbound and
/// `workingDir`, where downloaded rule sets are cached) go to `host`.
V2rayConfig translateToV2ray(const Json& config, BoxLog& log, const std::string& workingDir = {});

/// A text or a list of texts as a list (empty texts in a list are kept).
Json stringList(const Json& value);

/// The v2ray log level for one of the engine's level names.
std::string v2rayLogLevel(const std::string& level);

}  // namespace velmorin_engine
