#include "config.h"

#include <set>

namespace velmorin_engine {

bool optionBool(const Json& options, const char* key, bool fallback) {
  const auto it = options.find(key);
  return it != options.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

int64_t optionInt(const Json& options, const char* key, int64_t fallback) {
  const auto it = options.find(key);
  return it != options.end() && it->is_number_integer() ? it->get<int64_t>() : fallback;
}

std::string optionText(const Json& options, const char* key, const std::string& fallback) {
  const auto it = options.find(key);
  return it != options.end() && it->is_string() ? it->get<std::string>() : fallback;
}

namespace {

Json remoteRuleSet(const std::string& name) {
  return Json{{"type", "remote"},
              {"tag", name},
              {"format", "binary"},
              {"url", std::string(kRuleSetBaseUrl) + name + ".srs"},
              {"download_detour", "direct"}};
}

std::vector<std::string> splitList(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t comma = text.find(',', start);
    const std::string piece =
        text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (!piece.empty()) out.push_back(piece);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

/// The options' test URL replaces a URL-test group's own. The interval does only when the user
/// chose one: the option's default (kDefaultUrlTestInterval, 1000 minutes, longer than the
/// settings' slider reaches) stands for "not chosen" and leaves the group's own interval.
void applyUrlTestOptions(Json& group, const Json& options) {
  if (const auto url = optionText(options, "connection-test-url", ""); !url.empty())
    group["url"] = url;
  if (const auto seconds = optionInt(options, "url-test-interval", 0);
      seconds > 0 && seconds != kDefaultUrlTestInterval) {
    group["interval"] = std::to_string(seconds) + "s";
  }
}

/// A route rule from one rule of the options, or null when it has no condition.
Json routeRule(const Json& rule) {
  Json out = Json::object();
  const auto text = [&](const char* key) { return optionText(rule, key, ""); };
  std::vector<std::string> domains;
  for (const auto& d : splitList(text("domains"))) {
    domains.push_back(d.rfind("domain:", 0) == 0 ? d.substr(7) : d);
  }
  if (!domains.empty()) out["domain_suffix"] = domains;
  if (const auto ips = splitList(text("ip")); !ips.empty()) out["ip_cidr"] = ips;
  if (const auto names = splitList(text("process-name")); !names.empty())
    out["process_name"] = names;
  if (const auto paths = splitList(text("process-path")); !paths.empty())
    out["process_path"] = paths;
  if (const auto network = text("network"); !network.empty()) out["network"] = network;
  if (out.empty()) return nullptr;
  if (optionBool(rule, "invert", false)) out["invert"] = true;
  const std::string outbound = text("outbound");
  out["outbound"] = outbound == "bypass" ? "direct" : outbound == "block" ? "block" : "select";
  return out;
}

/// The route's rules and rule sets, and the DNS rules that go with them.
struct RuleSection {
  Json rules = Json::array();
  Json ruleSets = Json::array();
  Json dnsRules = Json::array();
};

/// The options' rules first, then the engine's own: ads, the LAN and the region.
RuleSection ruleSection(const Json& options) {
  RuleSection out;
  const std::string region = optionText(options, "region", "other");
  out.rules.push_back({{"protocol", "dns"}, {"outbound", "dns-out"}});
  out.rules.push_back({{"inbound", Json::array({"dns-in"})}, {"outbound", "dns-out"}});
  // The options' rules (the built-in bypass list, the per-application rule, "Always via VPN",
  // "Always direct") come before the engine's own: what the user listed goes where the user
  // said, also when it is an ad, a LAN address or in the region.
  if (const auto it = options.find("rules"); it != options.end() && it->is_array()) {
    for (const auto& rule : *it) {
      if (!rule.is_object()) continue;
      if (Json r = routeRule(rule); !r.is_null()) out.rules.push_back(std::move(r));
    }
  }
  if (optionBool(options, "block-ads", true)) {
    out.ruleSets.push_back(remoteRuleSet("geosite-category-ads-all"));
    out.rules.push_back(
        {{"rule_set", Json::array({"geosite-category-ads-all"})}, {"outbound", "block"}});
    out.dnsRules.push_back(
        {{"rule_set", Json::array({"geosite-category-ads-all"})}, {"server", "dns-block"}});
  }
  if (optionBool(options, "bypass-lan", true)) {
    out.ruleSets.push_back(remoteRuleSet("geoip-private"));
    out.ruleSets.push_back(remoteRuleSet("geosite-private"));
    out.rules.push_back({{"ip_is_private", true}, {"outbound", "direct"}});
    out.rules.push_back(
        {{"rule_set", Json::array({"geoip-private", "geosite-private"})}, {"outbound", "direct"}});
  }
  if (region != "other") {
    const std::string geoip = "geoip-" + region;
    const std::string geosite = "geosite-" + region;
    out.ruleSets.push_back(remoteRuleSet(geoip));
    out.ruleSets.push_back(remoteRuleSet(geosite));
    out.rules.push_back({{"rule_set", Json::array({geoip, geosite})}, {"outbound", "direct"}});
    out.dnsRules.push_back({{"rule_set", Json::array({geosite})}, {"server", "dns-direct"}});
  }
  return out;
}

/// The DNS servers (remote through "select", direct, the blocking answer, FakeIP) and rules.
Json dnsSection(const Json& options, Json dnsRules) {
  Json remoteDns = {{"tag", "dns-remote"},
                    {"address", optionText(options, "remote-dns-address", "local")},
                    {"address_resolver", "dns-direct"},
                    {"detour", "select"}};
  if (const auto s = optionText(options, "remote-dns-domain-strategy", ""); !s.empty())
    remoteDns["strategy"] = s;
  Json directDns = {{"tag", "dns-direct"},
                    {"address", optionText(options, "direct-dns-address", "local")},
                    {"detour", "direct"}};
  if (const auto s = optionText(options, "direct-dns-domain-strategy", ""); !s.empty())
    directDns["strategy"] = s;
  dnsRules.insert(dnsRules.begin(), Json{{"outbound", "any"}, {"server", "dns-direct"}});
  Json dnsServers =
      Json::array({remoteDns, directDns, {{"tag", "dns-block"}, {"address", "rcode://success"}}});
  // FakeIP answers the address questions no earlier rule sent elsewhere.
  const bool fakeDns = optionBool(options, "enable-fake-dns", false);
  if (fakeDns) {
    dnsServers.push_back({{"tag", "dns-fake"}, {"address", "fakeip"}});
    dnsRules.push_back({{"query_type", Json::array({"A", "AAAA"})}, {"server", "dns-fake"}});
  }
  Json dns = {{"servers", dnsServers},
              {"rules", dnsRules},
              {"final", "dns-remote"},
              {"strategy", optionText(options, "ipv6-mode", "ipv4_only")},
              {"independent_cache", optionBool(options, "independent-dns-cache", true)}};
  if (fakeDns) {
    dns["fakeip"] = {
        {"enabled", true}, {"inet4_range", "198.18.0.0/15"}, {"inet6_range", "fc00::/18"}};
  }
  return dns;
}

/// The TUN (VPN mode) or transparent-proxy inbound, the mixed port and the local DNS port.
Json inboundSection(const Json& options) {
  const bool tun = optionBool(options, "enable-tun", false);
  Json inbounds = Json::array();
  if (tun) {
    inbounds.push_back({{"type", "tun"},
                        {"tag", "tun-in"},
                        {"mtu", optionInt(options, "mtu", 9000)},
                        {"stack", optionText(options, "tun-implementation", "gvisor")},
                        {"inet4_address", "172.19.0.1/28"},
                        {"auto_route", true},
                        {"strict_route", optionBool(options, "strict-route", true)},
                        {"sniff", true}});
    if (optionText(options, "ipv6-mode", "ipv4_only") != "ipv4_only") {
      inbounds.back()["inet6_address"] = "fdfe:dcba:9876::1/126";
    }
  }
  const bool fromLan = optionBool(options, "allow-connection-from-lan", false);
  // The transparent port serves the plain proxy mode, where the user's own firewall rules send
  // traffic there; the system proxy mode points the desktop at the mixed port and uses none.
  const bool proxyOnly = !tun && !optionBool(options, "set-system-proxy", false);
  if (const int64_t tproxyPort = optionInt(options, "tproxy-port", 0);
      proxyOnly && tproxyPort > 0) {
    inbounds.push_back({{"type", "tproxy"},
                        {"tag", "tproxy-in"},
                        {"listen", fromLan ? "0.0.0.0" : "127.0.0.1"},
                        {"listen_port", tproxyPort},
                        {"network", "tcp"}});
  }
  inbounds.push_back({{"type", "mixed"},
                      {"tag", "mixed-in"},
                      {"listen", fromLan ? "0.0.0.0" : "127.0.0.1"},
                      {"listen_port", optionInt(options, "mixed-port", 12334)},
                      {"sniff", true},
                      {"set_system_proxy", optionBool(options, "set-system-proxy", false)}});
  inbounds.push_back({{"type", "direct"},
                      {"tag", "dns-in"},
                      {"listen", "127.0.0.1"},
                      {"listen_port", optionInt(options, "local-dns-port", 16450)}});
  return inbounds;
}

/// The selector "select" over the minimal configuration's outbounds, them, and the engine's own
/// direct, block and DNS outbounds. `final` is the minimal configuration's final outbound (or its
/// first), "" when it has none.
Json outboundSection(const Json& minimal, const Json& options, std::string& final) {
  Json given = Json::array();
  if (const auto it = minimal.find("outbounds"); it != minimal.end() && it->is_array()) given = *it;
  if (const auto route = minimal.find("route"); route != minimal.end() && route->is_object()) {
    final = optionText(*route, "final", "");
  }
  std::vector<std::string> tags;
  std::set<std::string> seen;
  for (const auto& o : given) {
    const std::string tag = o.is_object() ? optionText(o, "tag", "") : "";
    if (!tag.empty() && seen.insert(tag).second) tags.push_back(tag);
  }
  if (final.empty() && !tags.empty()) final = tags.front();
  Json outbounds = Json::array();
  if (!final.empty()) {
    Json members = Json::array({final});
    for (const auto& t : tags) {
      if (t != final) members.push_back(t);
    }
    outbounds.push_back({{"type", "selector"},
                         {"tag", "select"},
                         {"outbounds", members},
                         {"default", final},
                         {"interrupt_exist_connections", false}});
  }
  for (const auto& o : given) {
    outbounds.push_back(o);
    if (o.is_object() && optionText(o, "type", "") == "urltest")
      applyUrlTestOptions(outbounds.back(), options);
  }
  for (const auto& [type, tag] :
       {std::pair{"direct", "direct"}, {"block", "block"}, {"dns", "dns-out"}}) {
    if (!seen.count(tag)) outbounds.push_back({{"type", type}, {"tag", tag}});
  }
  return outbounds;
}

}  // namespace

Json buildFullConfig(const Json& minimal, const Json& options) {
  Json config = Json::object();
  config["log"] = {{"level", optionText(options, "log-level", "warn")},
                   {"output", "box.log"},
                   {"timestamp", true}};
  RuleSection rules = ruleSection(options);
  config["dns"] = dnsSection(options, std::move(rules.dnsRules));
  config["inbounds"] = inboundSection(options);
  std::string final;
  config["outbounds"] = outboundSection(minimal, options, final);
  config["route"] = {{"rules", rules.rules},
                     {"rule_set", rules.ruleSets},
                     {"final", final.empty() ? "direct" : "select"},
                     {"auto_detect_interface", true}};
  return config;
}

std::optional<Refusal> readOutbounds(const Json& config, std::vector<Outbound>& outbounds) {
  outbounds.clear();
  if (!config.is_object()) return Refusal{"EmptyConfiguration", "configuration is not an object"};
  const auto list = config.find("outbounds");
  if (list == config.end() || !list->is_array() || list->empty()) {
    return Refusal{"EmptyConfiguration", "configuration has no outbounds"};
  }
  std::set<std::string> tags;
  for (const auto& o : *list) {
    if (!o.is_object()) return Refusal{"StartService", "outbound is not an object"};
    Outbound out;
    out.tag = optionText(o, "tag", "");
    out.type = optionText(o, "type", "");
    if (out.tag.empty() || out.type.empty()) {
      return Refusal{"StartService", "outbound without type or tag"};
    }
    if (!tags.insert(out.tag).second) {
      return Refusal{"StartService", "duplicate outbound tag: " + out.tag};
    }
    out.server = optionText(o, "server", "");
    out.port = static_cast<int>(optionInt(o, "server_port", 0));
    if (out.isGroup()) {
      if (const auto m = o.find("outbounds"); m != o.end() && m->is_array()) {
        for (const auto& tag : *m) {
          if (tag.is_string()) out.members.push_back(tag.get<std::string>());
        }
      }
      if (out.members.empty())
        return Refusal{"StartService", "group " + out.tag + " has no outbounds"};
      out.defaultMember = optionText(o, "default", "");
    }
    outbounds.push_back(std::move(out));
  }
  for (const auto& o : outbounds) {
    for (const auto& m : o.members) {
      if (!tags.count(m))
        return Refusal{"StartService", "group " + o.tag + ": outbound not found: " + m};
    }
  }
  if (const auto route = config.find("route"); route != config.end() && route->is_object()) {
    const std::string final = optionText(*route, "final", "");
    if (!final.empty() && !tags.count(final)) {
      return Refusal{"StartService", "route: final outbound not found: " + final};
    }
  }
  return std::nullopt;
}

std::optional<std::pair<std::string, int>> mixedInbound(const Json& config) {
  const auto list = config.find("inbounds");
  if (list == config.end() || !list->is_array()) return std::nullopt;
  for (const auto& in : *list) {
    if (in.is_object() && optionText(in, "type", "") == "mixed") {
      std::string listen = optionText(in, "listen", "127.0.0.1");
      if (listen == "::" || listen.empty()) listen = "0.0.0.0";
      if (listen == "localhost" || listen == "::1") listen = "127.0.0.1";
      return std::make_pair(listen, static_cast<int>(optionInt(in, "listen_port", 0)));
    }
  }
  return std::nullopt;
}

}  // namespace velmorin_engine
