#include "v2ray/v2ray_config.h"

#include "common.h"
#include "platform.h"
#include "v2ray/v2ray_host.h"
#include "v2ray/v2ray_streams.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <vector>

namespace velmorin_engine {

Json stringList(const Json& value) {
  Json out = Json::array();
  if (value.is_string() && !value.get<std::string>().empty()) out.push_back(value);
  if (value.is_array()) {
    for (const auto& v : value) {
      if (v.is_string()) out.push_back(v);
    }
  }
  return out;
}

namespace {

/// The inbound tag of the core's own DNS queries.
constexpr const char kDnsTag[] = "dns-internal";
/// Our route outbound (engine/v2ray/ruleset_route.go).
constexpr const char kRouteTag[] = "velmorin-route";

/// The ciphers of the core's shadowsocks client (AEAD, and no encryption).
const std::set<std::string> kShadowsocksMethods{
    "aes-128-gcm", "aes-256-gcm", "chacha20-poly1305", "chacha20-ietf-poly1305", "none", "plain"};

/// The shadowsocks plugins the Go part runs beside the core (engine/v2ray/sip003.go).
const std::set<std::string> kShadowsocksPlugins{"v2ray-plugin", "obfs-local"};

/// Private and local address ranges.
const char* const kPrivateRanges[] = {"0.0.0.0/8",      "10.0.0.0/8",     "100.64.0.0/10",
                                      "127.0.0.0/8",    "169.254.0.0/16", "172.16.0.0/12",
                                      "192.168.0.0/16", "224.0.0.0/4",    "255.255.255.255/32",
                                      "::1/128",        "fc00::/7",       "fe80::/10"};

std::string text(const Json& object, const char* key) { return optionText(object, key, ""); }

/// The stream settings of an outbound (transport and TLS), or "" in `lacking` when the core has
/// no such transport.
Json streamSettings(const Json& outbound, std::string& lacking) {
  Json stream = Json::object();
  const Json transport = outbound.value("transport", Json::object());
  const std::string type = transport.is_object() ? text(transport, "type") : "";
  if (type.empty() || type == "tcp") {
    stream["network"] = "tcp";
    if (text(transport, "header_type") == "http") {
      // Raw TCP in the HTTP header disguise: each side's first bytes look like a request and
      // its answer.
      Json hosts = stringList(transport.value("host", Json()));
      stream["tcpSettings"] = {
          {"header",
           {{"type", "http"},
            {"request",
             {{"path",
               Json::array({text(transport, "path").empty() ? "/" : text(transport, "path")})},
              {"headers", hosts.empty() ? Json::object() : Json{{"Host", hosts}}}}}}}};
    }
  } else if (type == "kcp") {
    Json kcp = {{"header", {{"type", optionText(transport, "header_type", "none")}}}};
    if (const std::string seed = text(transport, "seed"); !seed.empty()) kcp["seed"] = seed;
    stream["network"] = "kcp";
    stream["kcpSettings"] = kcp;
  } else if (type == "ws") {
    Json ws = {{"path", text(transport, "path").empty() ? "/" : text(transport, "path")}};
    if (Json headers = webSocketHeaders(transport); !headers.empty()) ws["headers"] = headers;
    stream["network"] = "ws";
    stream["wsSettings"] = ws;
  } else if (type == "http") {
    Json h2 = {{"path", text(transport, "path").empty() ? "/" : text(transport, "path")}};
    if (Json hosts = stringList(transport.value("host", Json())); !hosts.empty())
      h2["host"] = hosts;
    stream["network"] = "http";
    stream["httpSettings"] = h2;
  } else if (type == "quic") {
    stream["network"] = "quic";
    stream["quicSettings"] = {{"security", optionText(transport, "security", "none")},
                              {"key", text(transport, "key")},
                              {"header", {{"type", optionText(transport, "header_type", "none")}}}};
  } else {
    lacking = "the transport \"" + type + "\"";
    return nullptr;
  }
  const Json tls = outbound.value("tls", Json::object());
  if (tls.is_object() && optionBool(tls, "enabled", false)) {
    // REALITY is ours (v2ray_streams.cpp) on every transport but QUIC.
    if (const auto reality = tls.find("reality");
        reality != tls.end() && reality->is_object() && optionBool(*reality, "enabled", false)) {
      lacking = "the option reality with the transport \"" + type + "\"";
      return nullptr;
    }
    Json settings = {{"allowInsecure", optionBool(tls, "insecure", false)}};
    const std::string name = text(tls, "server_name");
    settings["serverName"] = name.empty() ? text(outbound, "server") : name;
    Json alpn = stringList(tls.value("alpn", Json()));
    // WebSocket opens with an HTTP/1.1 upgrade whatever the link asks.
    if (type == "ws") alpn = Json::array({"http/1.1"});
    if (!alpn.empty()) settings["alpn"] = alpn;
    stream["security"] = "tls";
    stream["tlsSettings"] = settings;
  }
  return stream;
}

Json serverUsers(const Json& outbound) {
  const std::string user = text(outbound, "username");
  if (user.empty()) return Json::array();
  return Json::array({{{"user", user}, {"pass", text(outbound, "password")}}});
}

/// One outbound in the core's form, or null with `lacking` set. The outbounds our Go part
/// carries (hostOutboundKind) are not asked here.
Json translateOutbound(const Json& o, std::string& lacking) {
  const std::string type = text(o, "type");
  const std::string tag = text(o, "tag");
  const Json address = text(o, "server");
  const int64_t port = optionInt(o, "server_port", 0);
  Json out = {{"tag", tag}};
  Json settings;
  bool proxied = true;
  if (type == "vless") {
    if (const auto flow = text(o, "flow"); !flow.empty()) {
      lacking = "the option flow \"" + flow + "\"";
      return nullptr;
    }
    out["protocol"] = "vless";
    settings = {{"vnext", Json::array({{{"address", address},
                                        {"port", port},
                                        {"users", Json::array({{{"id", text(o, "uuid")},
                                                                {"encryption", "none"}}})}}})}};
  } else if (type == "vmess") {
    const std::string security = text(o, "security");
    out["protocol"] = "vmess";
    settings = {
        {"vnext",
         Json::array(
             {{{"address", address},
               {"port", port},
               {"users", Json::array({{{"id", text(o, "uuid")},
                                       {"alterId", optionInt(o, "alter_id", 0)},
                                       {"security", security.empty() ? "auto" : security}}})}}})}};
  } else if (type == "trojan") {
    out["protocol"] = "trojan";
    settings = {
        {"servers",
         Json::array({{{"address", address}, {"port", port}, {"password", text(o, "password")}}})}};
  } else if (type == "shadowsocks") {
    const std::string method = text(o, "method");
    if (!kShadowsocksMethods.count(method)) {
      lacking = "the cipher \"" + method + "\"";
      return nullptr;
    }
    if (const std::string plugin = text(o, "plugin");
        !plugin.empty() && !kShadowsocksPlugins.count(plugin)) {
      lacking = "the option plugin \"" + plugin + "\"";
      return nullptr;
    }
    out["protocol"] = "shadowsocks";
    settings = {{"servers", Json::array({{{"address", address},
                                          {"port", port},
                                          {"method", method},
                                          {"password", text(o, "password")}}})}};
  } else if (type == "socks") {
    if (const auto version = text(o, "version"); !version.empty() && version != "5") {
      lacking = "SOCKS version " + version;
      return nullptr;
    }
    out["protocol"] = "socks";
    Json server = {{"address", address}, {"port", port}};
    if (Json users = serverUsers(o); !users.empty()) server["users"] = users;
    settings = {{"servers", Json::array({server})}};
  } else if (type == "http") {
    out["protocol"] = "http";
    Json server = {{"address", address}, {"port", port}};
    if (Json users = serverUsers(o); !users.empty()) server["users"] = users;
    settings = {{"servers", Json::array({server})}};
  } else if (type == "direct") {
    out["protocol"] = "freedom";
    proxied = false;
  } else if (type == "block") {
    out["protocol"] = "blackhole";
    proxied = false;
  } else if (type == "dns") {
    out["protocol"] = "dns";
    proxied = false;
  } else if (type == "hysteria" &&
             (optionInt(o, "up_mbps", 0) <= 0 || optionInt(o, "down_mbps", 0) <= 0)) {
    // Its servers refuse a hello without both rates, and there is no rate to assume for the user.
    lacking = "a hysteria server without up_mbps and down_mbps";
    return nullptr;
  } else {
    lacking = type;
    return nullptr;
  }
  if (!settings.is_null()) out["settings"] = settings;
  if (proxied) {
    if (Json own = ownStreamSpec(o); !own.is_null()) {
      out["streamSettings"] = {{"network", "tcp"}};
      out["velmorin_stream"] = std::move(own);  // moved to the host's "streams" by the caller
      return out;
    }
    Json stream = streamSettings(o, lacking);
    if (stream.is_null()) return nullptr;
    out["streamSettings"] = stream;
  }
  return out;
}

/// What a key of a route rule holds.
enum class RuleValue { text, flag, texts, ports, rules };

/// The keys of a rule's conditions (also those of a logical rule's rules), and what they hold.
const std::map<std::string, RuleValue> kConditionKeys{
    {"type", RuleValue::text},           {"mode", RuleValue::text},
    {"rules", RuleValue::rules},         {"domain", RuleValue::texts},
    {"domain_suffix", RuleValue::texts}, {"domain_keyword", RuleValue::texts},
    {"domain_regex", RuleValue::texts},  {"ip_cidr", RuleValue::texts},
    {"port", RuleValue::ports},          {"port_range", RuleValue::texts},
    {"network", RuleValue::texts},       {"invert", RuleValue::flag},
    {"ip_is_private", RuleValue::flag},  {"protocol", RuleValue::text}};
/// The keys a route rule holds beside its conditions.
const std::map<std::string, RuleValue> kRouteKeys{{"outbound", RuleValue::text},
                                                  {"inbound", RuleValue::texts},
                                                  {"process_name", RuleValue::texts},
                                                  {"process_path", RuleValue::texts},
                                                  {"rule_set", RuleValue::texts}};

/// Whether a value is what its key holds; a single text or port stands for a list of one.
bool holds(const Json& value, RuleValue kind) {
  const auto all = [&](auto test) {
    return std::all_of(value.begin(), value.end(), [&](const Json& v) { return test(v); });
  };
  const auto port = [](const Json& v) {
    return v.is_number_integer() && v.get<int64_t>() >= 0 && v.get<int64_t>() <= 65535;
  };
  switch (kind) {
    case RuleValue::text:
      return value.is_string();
    case RuleValue::flag:
      return value.is_boolean();
    case RuleValue::texts:
      return value.is_string() ||
             (value.is_array() && all([](const Json& v) { return v.is_string(); }));
    case RuleValue::ports:
      return port(value) || (value.is_array() && all(port));
    case RuleValue::rules:
      return value.is_array() && all([](const Json& v) { return v.is_object(); });
  }
  return false;
}

/// `the key "user" is`, `the keys "a", "b" are` (as the Go part words them).
std::string describeKeys(const std::vector<std::string>& keys) {
  std::string out = keys.size() == 1 ? "the key " : "the keys ";
  for (size_t i = 0; i < keys.size(); ++i) out += (i ? ", \"" : "\"") + keys[i] + "\"";
  return out + (keys.size() == 1 ? " is" : " are");
}

/// The conditions of a rule (and, at the top, the route's keys beside them) in the route's typed
/// form (engine/v2ray/route/rule.go): lists as lists, `ip_is_private` as the private ranges,
/// `protocol` "dns" as the port 53. A key the route cannot follow, or a value it cannot hold,
/// leaves the rule out: `why` says which; so do logical rules nested deeper than the route reads.
Json typedRule(const Json& rule, int depth, std::string& why) {
  constexpr int kMaxDepth = 16;  // as the route reads them (ruleset.MaxDepth)
  if (depth > kMaxDepth) {
    why = "its logical rules nest deeper than " + std::to_string(kMaxDepth);
    return nullptr;
  }
  const bool top = depth == 0;
  std::vector<std::string> unknown;
  for (const auto& [key, value] : rule.items()) {
    const auto condition = kConditionKeys.find(key);
    const auto route = kRouteKeys.find(key);
    if (condition == kConditionKeys.end() && (!top || route == kRouteKeys.end())) {
      unknown.push_back(key);
    } else if (!holds(value,
                      condition != kConditionKeys.end() ? condition->second : route->second)) {
      why = "the key \"" + key + "\" holds a value of another type";
      return nullptr;
    }
  }
  if (!unknown.empty()) {
    std::sort(unknown.begin(), unknown.end());
    why = describeKeys(unknown) + " not supported by this engine";
    return nullptr;
  }
  Json out = Json::object();
  for (const auto& [key, value] : rule.items()) {
    const auto condition = kConditionKeys.find(key);
    const RuleValue kind =
        condition != kConditionKeys.end() ? condition->second : kRouteKeys.at(key);
    if (key == "ip_is_private" || key == "protocol") continue;
    if (kind == RuleValue::texts || kind == RuleValue::ports) {
      out[key] = value.is_array() ? value : Json::array({value});
    } else if (kind == RuleValue::rules) {
      out[key] = Json::array();
      for (const auto& inner : value) {
        Json typed = typedRule(inner, depth + 1, why);
        if (typed.is_null()) return nullptr;
        out[key].push_back(std::move(typed));
      }
    } else {
      out[key] = value;
    }
  }
  if (rule.value("ip_is_private", false)) {
    Json& ips = out["ip_cidr"];
    if (ips.is_null()) ips = Json::array();
    for (const char* range : kPrivateRanges) ips.push_back(range);
    if (top) out["lan"] = true;  // the route looks up local names for it
  }
  if (rule.contains("protocol")) {
    if (text(rule, "protocol") != "dns") {
      why = "the protocol \"" + text(rule, "protocol") + "\" is not supported by this engine";
      return nullptr;
    }
    out["port"] = Json::array({53});
  }
  return out;
}

/// Whether a rule in the typed form asks anything of a connection (a rule without a condition
/// would take every connection).
bool hasCondition(const Json& rule) {
  for (const auto& [key, value] : rule.items()) {
    if (key == "type" && value == "logical") return true;
    if (value.is_array() && !value.empty() && key != "rules") return true;
  }
  return false;
}

/// A route rule for the route outbound (our Go code) in its typed form, or null when it cannot be
/// followed (with a warning naming the rule by its place, from 1, and why).
Json routeRule(const Json& rule, size_t index, BoxLog& log) {
  if (text(rule, "outbound").empty()) return nullptr;
  std::string why;
  Json out = typedRule(rule, 0, why);
  if (!out.is_null() && !hasCondition(out)) {
    why = "it has no condition";
    out = nullptr;
  }
  if (out.is_null())
    log.write(Level::warn, "router: route rule " + std::to_string(index) + ": left out: " + why);
  return out;
}

/// The TUN inbound for our Go code: device name, IPv4 and IPv6 address, MTU and routing. The one
/// stack is gVisor's user-space one; another `stack` is left out with a warning.
Json tunSpec(const Json& in, BoxLog& log) {
  std::string address;
  const Json addresses = stringList(in.value("inet4_address", Json()));
  if (!addresses.empty()) address = addresses.front().get<std::string>();
  const std::string stack = optionText(in, "stack", "gvisor");
  if (stack != "gvisor")
    log.write(Level::warn, "inbound/tun[" + text(in, "tag") + "]: the option stack \"" + stack +
                               "\" is left out: this engine has the gvisor stack only");
  const Json addresses6 = stringList(in.value("inet6_address", Json()));
  return {{"name", optionText(in, "interface_name", "velmorin-tun")},
          {"address", address.empty() ? "172.19.0.1/28" : address},
          {"address6", addresses6.empty() ? std::string() : addresses6.front().get<std::string>()},
          {"mtu", optionInt(in, "mtu", 9000)},
          {"auto_route", optionBool(in, "auto_route", false)},
          {"strict_route", optionBool(in, "strict_route", false)},
          {"sniff", optionBool(in, "sniff", false)}};
}

std::string hostOf(const std::string& hostPort) { return hostPort.substr(0, hostPort.rfind(':')); }
int64_t portOf(const std::string& hostPort) {
  return std::stoll(hostPort.substr(hostPort.rfind(':') + 1));
}

/// The core's DNS configuration: each server the core can ask (the system's, plain and
/// `udp://` addresses, `https://`), the final one first; a server that DNS rules name answers
/// their domains alone ("rule-set:<tag>" entries are filled in by the Go part, which asks those
/// servers itself and leaves the core the final one: a failed lookup never falls back to another
/// server). The queries carry the inbound tag `kDnsTag`: a rule in `routes` per server sends them
/// to its detour.
Json translateDns(const Json& dns, Json& routes, Json& fakeIp, BoxLog& log) {
  std::map<std::string, Json> domains;  // server tag → its domains
  for (const auto& rule : dns.value("rules", Json::array())) {
    if (!rule.is_object() || text(rule, "server").empty()) continue;
    if (rule.contains("outbound") || rule.contains("invert"))
      continue;  // names of outbound servers
    Json& list = domains[text(rule, "server")];
    if (!list.is_array()) list = Json::array();
    for (const auto& d : stringList(rule.value("domain", Json())))
      list.push_back("full:" + d.get<std::string>());
    for (const auto& d : stringList(rule.value("domain_suffix", Json())))
      list.push_back("domain:" + d.get<std::string>());
    for (const auto& d : stringList(rule.value("domain_keyword", Json())))
      list.push_back("keyword:" + d.get<std::string>());
    for (const auto& d : stringList(rule.value("rule_set", Json())))
      list.push_back("rule-set:" + d.get<std::string>());
  }
  const std::string final = text(dns, "final");
  std::vector<Json> servers;
  bool systemResolver = false;
  for (const auto& s : dns.value("servers", Json::array())) {
    if (!s.is_object()) continue;
    const std::string tag = text(s, "tag");
    std::string address = text(s, "address");
    Json server;
    std::string host;
    int64_t port = 53;
    if (address == "fakeip") {
      // Answered by our Go code: the names of the rules before the FakeIP rule stay real.
      const Json ranges = dns.value("fakeip", Json::object());
      fakeIp = {{"inet4_range", optionText(ranges, "inet4_range", "198.18.0.0/15")},
                {"inet6_range", optionText(ranges, "inet6_range", "fc00::/18")},
                {"real", Json::array()}};
      for (const auto& rule : dns.value("rules", Json::array())) {
        if (!rule.is_object() || rule.contains("outbound")) continue;
        if (text(rule, "server") == tag) break;
        for (const auto& name : domains[text(rule, "server")]) {
          if (name.is_string()) fakeIp["real"].push_back(name);
        }
      }
      continue;
    } else if (address == "local") {
      // The core fails to start with the system's resolver twice; once answers the same.
      if (systemResolver) continue;
      systemResolver = true;
      server = "localhost";
    } else if (address.rfind("https://", 0) == 0) {
      server = address;
      host = address.substr(8, address.find_first_of(":/", 8) - 8);
      port = 443;
    } else {
      if (address.rfind("udp://", 0) == 0) address = address.substr(6);
      if (address.empty() || address.find("://") != std::string::npos) {
        log.write(Level::info,
                  "dns/" + tag + ": left out: " +
                      (address.empty() ? std::string("it has no address")
                                       : address + " is not supported by this engine"));
        continue;
      }
      host = address;
      if (const size_t colon = address.rfind(':');
          colon != std::string::npos && address.find(':') == colon) {
        host = address.substr(0, colon);
        port = std::atoll(address.c_str() + colon + 1);
      } else if (address.size() > 2 && address.front() == '[') {
        const size_t close = address.find(']');
        host = address.substr(1, close - 1);
        if (close + 1 < address.size() && address[close + 1] == ':')
          port = std::atoll(address.c_str() + close + 2);
      }
      server = {{"address", host}, {"port", port}};
    }
    if (const auto it = domains.find(tag); it != domains.end() && tag != final) {
      if (!server.is_object()) server = {{"address", server}};
      server["domains"] = it->second;
    }
    if (const std::string detour = text(s, "detour"); !detour.empty() && !host.empty()) {
      Json rule = {{"inbound", Json::array({kDnsTag})}, {"outbound", detour}};
      const bool literal = host.find_first_not_of("0123456789.:abcdefABCDEF") == std::string::npos;
      rule[literal ? "ip_cidr" : "domain"] = Json::array({host});
      rule["port"] = Json::array({port});
      routes.push_back(rule);
    }
    if (tag == final) {
      servers.insert(servers.begin(), server);
    } else {
      servers.push_back(server);
    }
  }
  Json list = Json::array();
  for (auto& s : servers) list.push_back(std::move(s));
  return {{"servers", list}, {"tag", kDnsTag}};
}

/// How the route looks up the names of direct connections: the DNS server whose detour is a
/// direct outbound (a plain address, or "local" for the system's resolver) with its `strategy`,
/// else the configuration's. The core's DNS asks its servers for both families and shares no
/// cache between them: the other servers' strategies and a shared cache are left out.
Json directDialDns(const Json& dns, const Json& config, BoxLog& log) {
  std::set<std::string> direct;
  for (const auto& o : config.value("outbounds", Json::array())) {
    if (o.is_object() && text(o, "type") == "direct") direct.insert(text(o, "tag"));
  }
  Json out;
  for (const auto& s : dns.value("servers", Json::array())) {
    if (!s.is_object()) continue;
    const std::string tag = text(s, "tag");
    std::string address = text(s, "address");
    const std::string strategy = text(s, "strategy");
    if (out.is_null() && direct.count(text(s, "detour"))) {
      if (address.rfind("udp://", 0) == 0) address = address.substr(6);
      if (address != "local" && address.find("://") != std::string::npos) {
        log.write(Level::warn, "dns/" + tag + ": left out for direct connections: " + address +
                                   " is not supported there; they use the system's resolver");
        address = "local";
      }
      out = {{"address", address},
             {"strategy", strategy.empty() ? optionText(dns, "strategy", "") : strategy}};
      continue;
    }
    if (!strategy.empty())
      log.write(Level::warn, "dns/" + tag + ": the option strategy \"" + strategy +
                                 "\" is left out: this engine's core asks it for both families");
  }
  if (!optionBool(dns, "independent_cache", true))
    log.write(Level::warn,
              "dns: the option independent_cache false is left out: each server keeps its own "
              "cache in this engine's core");
  return out;
}

/// A transparent-proxy inbound (Linux TPROXY): TCP that firewall rules send to its port keeps its
/// original destination. Left out, with a line in the log, where the process may not listen so.
Json tproxyInbound(const Json& in, BoxLog& log) {
  const std::string tag = text(in, "tag");
  if (const std::string refusal = transparentProxyRefusal(); !refusal.empty()) {
    log.write(Level::info, "inbound/tproxy[" + tag + "]: left out: " + refusal);
    return nullptr;
  }
  const std::string listen = optionText(in, "listen", "127.0.0.1");
  const int64_t port = optionInt(in, "listen_port", 0);
  if (!tcpPortFree(listen, port)) {
    log.write(Level::warn, "inbound/tproxy[" + tag + "]: left out: " + listen + ":" +
                               std::to_string(port) + " cannot be had");
    return nullptr;
  }
  return {{"tag", tag},
          {"protocol", "dokodemo-door"},
          {"listen", listen},
          {"port", port},
          {"settings", {{"network", optionText(in, "network", "tcp")}, {"followRedirect", true}}},
          {"streamSettings", {{"sockopt", {{"tproxy", "tproxy"}}}}}};
}

}  // namespace

std::string v2rayLogLevel(const std::string& level) {
  if (level == "trace" || level == "debug") return "debug";
  if (level == "info") return "info";
  if (level == "warn") return "warning";
  return "error";
}

namespace {

/// What the DNS section hands to the others.
struct DnsSection {
  std::string plainServer;      // "host:port" of the first plain server, for the local DNS port
  Json directDials;             // how the route looks up direct connections' names
  Json routes = Json::array();  // route rules of the servers' detours
  Json fakeIp;                  // the FakeIP answers, when a server is "fakeip"
};

/// The core's log, counters and policy.
void translateLogSection(const Json& config, Json& core) {
  const Json logSection = config.value("log", Json::object());
  core["log"] = {
      {"loglevel",
       v2rayLogLevel(logSection.is_object() ? optionText(logSection, "level", "warn") : "warn")},
      {"access", "none"}};
  core["stats"] = Json::object();
  // Traffic is counted where it enters: the engine counts the mixed port and the TUN itself, the
  // core counts its own inbounds (the transparent port, the local DNS port). Counters on the
  // outbounds would hide their sockets from the core and shrink every read to 2 KiB.
  core["policy"] = {{"system", {{"statsInboundUplink", true}, {"statsInboundDownlink", true}}}};
}

/// DNS servers, the final one first; the others answer their rules' domains alone.
DnsSection translateDnsSection(const Json& config, V2rayConfig& result, BoxLog& log) {
  DnsSection out;
  const auto dns = config.find("dns");
  if (dns == config.end() || !dns->is_object()) return out;
  Json dnsConfig = translateDns(*dns, out.routes, out.fakeIp, log);
  for (const auto& server : dnsConfig["servers"]) {
    if (server.is_object() && server.contains("port") && out.plainServer.empty()) {
      out.plainServer = server["address"].get<std::string>() + ":" +
                        std::to_string(server["port"].get<int64_t>());
    }
  }
  if (!dnsConfig["servers"].empty()) result.core["dns"] = dnsConfig;
  // The address families the DNS outbound answers follow the configuration's strategy.
  result.host["dns_strategy"] = optionText(*dns, "strategy", "");
  out.directDials = directDialDns(*dns, config, log);
  return out;
}

/// Inbounds: "mixed" and "tun" are served in front of the core; the local DNS port forwards to
/// the core. Answers whether a transparent-proxy inbound is kept.
bool translateInbounds(const Json& config, const std::string& plainDnsServer, V2rayConfig& result,
                       BoxLog& log) {
  bool tproxy = false;
  Json inbounds = Json::array();
  for (const auto& in : config.value("inbounds", Json::array())) {
    if (!in.is_object()) continue;
    const std::string type = text(in, "type");
    if (type == "mixed") {
      // How long a UDP flow of the mixed port waits for an answer (engine/v2ray/udpanswer.go).
      if (const std::string timeout = goDuration(in.value("udp_timeout", Json())); !timeout.empty())
        result.host["udp_timeout"] = timeout;
      // With `sniff` the route also sees the HTTP or TLS name of a connection to an address.
      result.host["mixed_sniff"] = optionBool(in, "sniff", false);
      continue;
    }
    if (type == "tun") {
      result.host["tun"] = tunSpec(in, log);
      continue;
    }
    if (type == "direct" && optionInt(in, "listen_port", 0) > 0) {
      inbounds.push_back(
          {{"tag", text(in, "tag")},
           {"protocol", "dokodemo-door"},
           {"listen", optionText(in, "listen", "127.0.0.1")},
           {"port", optionInt(in, "listen_port", 0)},
           {"settings",
            {{"address", plainDnsServer.empty() ? "127.0.0.53" : hostOf(plainDnsServer)},
             {"port", plainDnsServer.empty() ? 53 : portOf(plainDnsServer)},
             {"network", "tcp,udp"}}}});
      continue;
    }
    if (type == "tproxy") {
      if (Json inbound = tproxyInbound(in, log); !inbound.is_null()) {
        inbounds.push_back(std::move(inbound));
        tproxy = true;
      }
      continue;
    }
    log.write(Level::warn, "inbound/" + type + "[" + text(in, "tag") +
                               "]: left out: not supported by this engine");
  }
  result.core["inbounds"] = inbounds;
  return tproxy;
}

/// Appends `item` to the host's list `key`.
void addToHost(V2rayConfig& result, const std::string& key, Json item) {
  if (!result.host.contains(key)) result.host[key] = Json::array();
  result.host[key].push_back(std::move(item));
}

/// Outbounds; groups are ours, so only their members go to the core, and the kinds our Go part
/// carries go to the host. `marked`: the core's own connections carry the route mark.
void translateOutbounds(const Json& config, bool marked, V2rayConfig& result, BoxLog& log) {
  Json outbounds = Json::array();
  for (const auto& o : config.value("outbounds", Json::array())) {
    if (!o.is_object()) continue;
    const std::string type = text(o, "type");
    if (type == "selector" || type == "urltest") continue;
    if (type == "vless" && !text(o, "packet_encoding").empty())
      log.write(Level::warn, "outbound/vless[" + text(o, "tag") +
                                 "]: the option packet_encoding \"" + text(o, "packet_encoding") +
                                 "\" is left out: UDP goes as VLESS's own packets");
    if (const std::string kind = hostOutboundKind(o); !kind.empty()) {
      addToHost(result, kind, hostOutboundSpec(kind, o));
      continue;
    }
    std::string lacking;
    Json translated = translateOutbound(o, lacking);
    if (translated.is_null()) {
      result.leftOut[text(o, "tag")] = lacking;
      continue;
    }
    if (const auto own = translated.find("velmorin_stream"); own != translated.end()) {
      Json spec = {{"tag", translated["tag"]}};
      spec.update(*own);
      translated.erase("velmorin_stream");
      addToHost(result, "streams", std::move(spec));
    }
    if (type == "shadowsocks" && !text(o, "plugin").empty())
      addToHost(result, "sip003", pluginSpec(o));
    // In TUN mode the core's own connections carry the mark that routes them past the tunnel;
    // with a transparent-proxy inbound too, for the firewall rules to pass them.
    if (marked) translated["streamSettings"]["sockopt"]["mark"] = kRouteMark;
    outbounds.push_back(std::move(translated));
  }
  result.core["outbounds"] = outbounds;
}

/// Route: the core hands every connection to our route outbound, which follows the rules in
/// order (the DNS servers' own first), then the final outbound.
void translateRouteSection(const Json& config, DnsSection dns, const std::string& workingDir,
                           V2rayConfig& result, BoxLog& log) {
  Json rules = std::move(dns.routes);
  Json ruleSets = Json::array();
  std::string final;
  if (const auto route = config.find("route"); route != config.end() && route->is_object()) {
    size_t index = 0;
    for (const auto& rule : route->value("rules", Json::array())) {
      ++index;
      if (!rule.is_object()) continue;
      Json translated = routeRule(rule, index, log);
      if (translated.is_null() || result.leftOut.count(text(translated, "outbound"))) continue;
      rules.push_back(std::move(translated));
    }
    ruleSets = ruleSetSpecs(route->value("rule_set", Json()));
    final = text(*route, "final");
  }
  const Json outbounds = config.value("outbounds", Json::array());
  Json directTags = Json::array();
  for (const auto& o : outbounds) {
    if (!o.is_object()) continue;
    if (final.empty()) final = text(o, "tag");
    if (text(o, "type") == "direct") directTags.push_back(text(o, "tag"));
  }
  Json route = {{"rules", rules},
                {"rule_set", ruleSets},
                {"final", final},
                {"working_dir", workingDir},
                {"direct", directTags}};
  if (dns.directDials.is_object()) route["direct_dns"] = dns.directDials;
  if (dns.fakeIp.is_object()) {
    for (const auto& o : outbounds) {
      if (o.is_object() && text(o, "type") == "dns") dns.fakeIp["dns_out"] = text(o, "tag");
    }
    route["fakeip"] = dns.fakeIp;
  }
  result.host["route"] = route;
  Json coreRules =
      Json::array({{{"type", "field"}, {"network", "tcp,udp"}, {"outboundTag", kRouteTag}}});
  result.core["routing"] = {{"domainStrategy", "AsIs"}, {"rules", coreRules}};
}

}  // namespace

V2rayConfig translateToV2ray(const Json& config, BoxLog& log, const std::string& workingDir) {
  V2rayConfig result;
  translateLogSection(config, result.core);
  DnsSection dns = translateDnsSection(config, result, log);
  const bool tproxy = translateInbounds(config, dns.plainServer, result, log);
  const bool tunRoutes =
      result.host.contains("tun") && result.host["tun"].value("auto_route", false);
  translateOutbounds(config, tunRoutes || tproxy, result, log);
  translateRouteSection(config, std::move(dns), workingDir, result, log);
  return result;
}

}  // namespace velmorin_engine
