// The host document: what our Go part runs around the core, read by engine/v2ray/hostspec.go,
// which refuses a key it does not know. Each function writes exactly the fields of its Go spec,
// whatever else the configuration's object carries.
#pragma once

#include "config.h"

#include <map>
#include <string>

namespace velmorin_engine {

/// The host's list for an outbound our Go part carries instead of the core ("wireguard", "ssh",
/// "ss2022", "vision", "hysteria", "hysteria2", "tuic"), or "" when the core carries it (or
/// nobody can: translateToV2ray says why).
std::string hostOutboundKind(const Json& outbound);

/// The spec of an outbound of one of hostOutboundKind's kinds, as its Go spec reads it.
Json hostOutboundSpec(const std::string& kind, const Json& outbound);

/// A shadowsocks plugin run beside the core (the host's "sip003").
Json pluginSpec(const Json& outbound);

/// The route's rule sets (the host's "route"."rule_set").
Json ruleSetSpecs(const Json& sets);

/// The URL-test groups of `config` as the Go part runs them (the host's "urltest").
Json urlTestGroups(const Json& config);

/// The host document of a start: the translation's host with the groups' selections, the URL-test
/// groups and the run options (memory limit, TLS fragments).
Json hostDocument(const Json& translatedHost, const Json& config,
                  const std::map<std::string, std::string>& selections, const Json& run);

/// A Go duration for a time the configuration gives as a text ("10s") or a number of seconds.
std::string goDuration(const Json& value);

}  // namespace velmorin_engine
