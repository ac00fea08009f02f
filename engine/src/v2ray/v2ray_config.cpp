#include "v2ray/v2ray_config.h"

#include "common.h"
#include "v2ray/process_rules.h"
#include "v2ray/v2ray_streams.h"

#include <set>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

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

/// The ciphers of the core's shadowsocks client (AEAD, and no encryption).
const std::set<std::string> kShadowsocksMethods{"aes-128-gcm", "aes-256-gcm", "chacha20-poly1305",
                                                 "chacha20-ietf-poly1305", "none", "plain"};

/// The 2022 ciphers, spoken by the Go part instead of the core.
const std::set<std::string> kShadowsocks2022Methods{"2022-blake3-aes-128-gcm", "2022-blake3-aes-256-gcm",
                                                     "2022-blake3-chacha20-poly1305"};

/// The shadowsocks plugins the Go part runs beside the core (engine/v2ray/sip003.go).
const std::set<std::string> kShadowsocksPlugins{"v2ray-plugin", "obfs-local"};

/// Private and local address ranges.
const char* const kPrivateRanges[] = {"0.0.0.0/8",     "10.0.0.0/8",  "100.64.0.0/10",
                                      "127.0.0.0/8",   "169.254.0.0/16", "172.16.0.0/12",
                                      "192.168.0.0/16", "224.0.0.0/4", "255.255.255.255/32",
                                      "::1/128",       "fc00::/7",    "fe80::/10"};

std::string text(const Json& object, const char* key) { return optionText(object, key, ""); }

/// The stream settings of an outbound (transport and TLS), or "" in `lacking` when the core has
/// no such transport.
Json streamSettings(const Json& outbound, std::string& lacking) {
  Json stream = Json::object();
  const Json transport = outbound.value("transport", Json::object());
  const std::string type = transport.is_object() ? text(transport, "type") : "";
  if (type.empty() || type == "tcp") {
    stream["network"] = "tcp";
  } else if (type == "ws") {
    Json ws = {{"path", text(transport, "path").empty() ? "/" : text(transport, "path")}};
    if (Json headers = webSocketHeaders(transport); !headers.empty()) ws["headers"] = headers;
    stream["network"] = "ws";
    stream["wsSettings"] = ws;
  } else if (type == "http") {
    Json h2 = {{"path", text(transport, "path").empty() ? "/" : text(transport, "path")}};
    if (Json hosts = stringList(transport.value("host", Json())); !hosts.empty()) h2["host"] = hosts;
    stream["network"] = "http";
    stream["httpSettings"] = h2;
  } else if (type == "quic") {
    stream["network"] = "quic";
    stream["quicSettings"] = {{"security", "none"}, {"key", ""}, {"header", {{"type", "none"}}}};
  } else {
    lacking = "the transport \"" + type + "\"";
    return nullptr;
  }
  const Json tls = outbound.value("tls", Json::object());
  if (tls.is_object() && optionBool(tls, "enabled", false)) {
    if (const auto reality = tls.find("reality"); reality != tls.end() && reality->is_object() &&
                                                  optionBool(*reality, "enabled", false)) {
      lacking = "the option reality";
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

/// One outbound in the core's form, or null with `lacking` set.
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
    settings = {{"vnext", Json::array({{{"address", address},
                                        {"port", port},
                                        {"users", Json::array({{{"id", text(o, "uuid")},
                                                                {"alterId", optionInt(o, "alter_id", 0)},
                                                                {"security", security.empty() ? "auto" : security}}})}}})}};
  } else if (type == "trojan") {
    out["protocol"] = "trojan";
    settings = {{"servers", Json::array({{{"address", address}, {"port", port}, {"password", text(o, "password")}}})}};
  } else if (type == "shadowsocks") {
    const std::string method = text(o, "method");
    if (kShadowsocks2022Methods.count(method) && text(o, "plugin").empty()) {
      return o;  // carried by our own Go code (engine/v2ray/ss2022.go)
    }
    if (!kShadowsocksMethods.count(method)) {
      lacking = "the cipher \"" + method + "\"";
      return nullptr;
    }
    if (const std::string plugin = text(o, "plugin"); !plugin.empty() && !kShadowsocksPlugins.count(plugin)) {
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
  } else if (type == "wireguard" || type == "ssh") {
    return o;  // carried by our own Go code (see translateToV2ray)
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

/// The entries of a local rule-set file: after its first line, "domain:", "domain_suffix:",
/// "domain_keyword:" and "ip_cidr:" lines.
void readRuleSetFile(const std::string& path, Json& domains, Json& ips, BoxLog& log) {
  std::string error;
  const auto content = readWholeFile(path, error);
  if (!content) {
    log.write(Level::warn, "router: rule-set: " + error);
    return;
  }
  size_t start = content->find('\n');
  while (start != std::string::npos && start < content->size()) {
    const size_t end = content->find('\n', start + 1);
    const std::string line = content->substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
    start = end;
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::string kind = line.substr(0, colon);
    const std::string value = line.substr(colon + 1);
    if (value.empty()) continue;
    if (kind == "domain") domains.push_back("full:" + value);
    else if (kind == "domain_suffix") domains.push_back("domain:" + value);
    else if (kind == "domain_keyword") domains.push_back(value);
    else if (kind == "ip_cidr") ips.push_back(value);
  }
}

std::string joinPorts(const Json& value) {
  std::string out;
  const auto add = [&](const Json& v) {
    std::string piece = v.is_number_integer() ? std::to_string(v.get<int64_t>())
                        : v.is_string()       ? v.get<std::string>()
                                              : std::string();
    for (char& c : piece) {
      if (c == ':') c = '-';  // a port range "1000:2000"
    }
    if (!piece.empty()) out += (out.empty() ? "" : ",") + piece;
  };
  if (value.is_array()) {
    for (const auto& v : value) add(v);
  } else {
    add(value);
  }
  return out;
}

/// A route rule in the core's form, or null when the core cannot follow it.
/// Rules that name programs become attribute rules; a rule can be inverted when it names programs
/// and has no other condition.
Json translateRule(const Json& rule, const std::map<std::string, std::string>& ruleSetPaths, BoxLog& log) {
  const std::string outbound = text(rule, "outbound");
  if (outbound.empty()) return nullptr;
  Json out = {{"type", "field"}, {"outboundTag", outbound}};
  if (!processCondition(stringList(rule.value("process_name", Json())), stringList(rule.value("process_path", Json())),
                        optionBool(rule, "invert", false), out, log)) {
    return nullptr;
  }
  Json domains = Json::array();
  Json ips = Json::array();
  for (const auto& d : stringList(rule.value("domain", Json()))) domains.push_back("full:" + d.get<std::string>());
  for (const auto& d : stringList(rule.value("domain_suffix", Json()))) domains.push_back("domain:" + d.get<std::string>());
  for (const auto& d : stringList(rule.value("domain_keyword", Json()))) domains.push_back(d);
  for (const auto& ip : stringList(rule.value("ip_cidr", Json()))) ips.push_back(ip);
  if (optionBool(rule, "ip_is_private", false)) {
    for (const char* range : kPrivateRanges) ips.push_back(range);
  }
  const bool fromRuleSets = rule.contains("rule_set");
  for (const auto& name : stringList(rule.value("rule_set", Json()))) {
    const auto path = ruleSetPaths.find(name.get<std::string>());
    if (path == ruleSetPaths.end()) {
      log.write(Level::info, "router: rule-set " + name.get<std::string>() + " is not a local file; left out");
      continue;
    }
    readRuleSetFile(path->second, domains, ips, log);
  }
  if (!domains.empty()) out["domain"] = domains;
  if (!ips.empty()) out["ip"] = ips;
  if (fromRuleSets && domains.empty() && ips.empty()) return nullptr;  // rule sets without entries
  std::string ports = joinPorts(rule.value("port", Json()));
  const std::string ranges = joinPorts(rule.value("port_range", Json()));
  if (!ranges.empty()) ports += (ports.empty() ? "" : ",") + ranges;
  if (!ports.empty()) out["port"] = ports;
  if (const auto network = text(rule, "network"); !network.empty()) out["network"] = network;
  if (const Json inbound = stringList(rule.value("inbound", Json())); !inbound.empty()) out["inboundTag"] = inbound;
  if (text(rule, "protocol") == "dns") {
    out["port"] = "53";
  } else if (rule.contains("protocol")) {
    return nullptr;
  }
  if (out.size() == 2) return nullptr;  // no condition the core knows
  if (optionBool(rule, "invert", false) && out.size() != 3) {
    log.write(Level::warn, "router: a rule to " + outbound + " is left out: an inverted rule may name programs only");
    return nullptr;
  }
  return out;
}

/// The TUN inbound for our Go code: device name, IPv4 and IPv6 address, MTU and routing. Every
/// stack ("system", "gvisor", "mixed") is gVisor's user-space one here.
Json tunSpec(const Json& in, BoxLog& log) {
  std::string address;
  const Json addresses = stringList(in.value("inet4_address", Json()));
  if (!addresses.empty()) address = addresses.front().get<std::string>();
  const std::string stack = optionText(in, "stack", "gvisor");
  if (stack != "gvisor") log.write(Level::info, "inbound/tun[" + text(in, "tag") + "]: stack " + stack + " runs on the user-space stack");
  const Json addresses6 = stringList(in.value("inet6_address", Json()));
  return {{"name", optionText(in, "interface_name", "velmorin-tun")},
          {"address", address.empty() ? "172.19.0.1/28" : address},
          {"address6", addresses6.empty() ? std::string() : addresses6.front().get<std::string>()},
          {"mtu", optionInt(in, "mtu", 9000)},
          {"auto_route", optionBool(in, "auto_route", false)},
          {"strict_route", optionBool(in, "strict_route", false)},
          {"sniff", optionBool(in, "sniff", false)}};
}

/// Whether this process may listen transparently: root, or CAP_NET_ADMIN in its effective set.
bool mayListenTransparently() {
  if (geteuid() == 0) return true;
  std::string error;
  const auto status = readWholeFile("/proc/self/status", error);
  const size_t at = status ? status->find("CapEff:") : std::string::npos;
  if (at == std::string::npos) return false;
  const uint64_t capabilities = std::strtoull(status->c_str() + at + 7, nullptr, 16);
  return (capabilities >> 12) & 1;  // CAP_NET_ADMIN
}

/// Whether a TCP port can be had on `address` now (a taken port would fail the whole start).
bool portFree(const std::string& address, int64_t port) {
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(static_cast<uint16_t>(port));
  if (port <= 0 || port > 65535 || inet_pton(AF_INET, address.c_str(), &at.sin_addr) != 1) return false;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0;
  ::close(fd);
  return free;
}

/// A transparent-proxy inbound (Linux TPROXY): TCP that firewall rules send to its port keeps its
/// original destination. Left out, with a line in the log, where the process may not listen so.
Json tproxyInbound(const Json& in, BoxLog& log) {
  const std::string tag = text(in, "tag");
  if (!mayListenTransparently()) {
    log.write(Level::info, "inbound/tproxy[" + tag + "]: left out: a transparent proxy needs root or CAP_NET_ADMIN");
    return nullptr;
  }
  const std::string listen = optionText(in, "listen", "127.0.0.1");
  const int64_t port = optionInt(in, "listen_port", 0);
  if (!portFree(listen, port)) {
    log.write(Level::warn, "inbound/tproxy[" + tag + "]: left out: " + listen + ":" + std::to_string(port) + " cannot be had");
    return nullptr;
  }
  return {{"tag", tag},
          {"protocol", "dokodemo-door"},
          {"listen", listen},
          {"port", port},
          {"settings", {{"network", optionText(in, "network", "tcp")}, {"followRedirect", true}}},
          {"streamSettings", {{"sockopt", {{"tproxy", "tproxy"}}}}}};
}

/// A DNS server address in the core's form, or "" when it has none such.
std::string dnsAddress(const std::string& address) {
  if (address == "local") return "localhost";
  if (address.rfind("udp://", 0) == 0) return address.substr(6);
  if (address.rfind("https://", 0) == 0) return address;
  if (address.find("://") != std::string::npos) return {};
  return address;
}

}  // namespace

std::string v2rayLogLevel(const std::string& level) {
  if (level == "trace" || level == "debug") return "debug";
  if (level == "info") return "info";
  if (level == "warn") return "warning";
  return "error";
}

V2rayConfig translateToV2ray(const Json& config, BoxLog& log) {
  V2rayConfig result;
  Json& core = result.core;
  const Json logSection = config.value("log", Json::object());
  core["log"] = {{"loglevel", v2rayLogLevel(logSection.is_object() ? optionText(logSection, "level", "warn") : "warn")},
                 {"access", "none"}};
  core["stats"] = Json::object();
  core["policy"] = {{"system", {{"statsOutboundUplink", true}, {"statsOutboundDownlink", true}}}};

  // DNS servers.
  Json servers = Json::array();
  std::string plainDnsServer;
  if (const auto dns = config.find("dns"); dns != config.end() && dns->is_object()) {
    for (const auto& s : dns->value("servers", Json::array())) {
      if (!s.is_object()) continue;
      const std::string address = dnsAddress(text(s, "address"));
      if (address.empty()) continue;
      if (std::find(servers.begin(), servers.end(), Json(address)) == servers.end()) servers.push_back(address);
      if (plainDnsServer.empty() && address != "localhost" && address.find("://") == std::string::npos) {
        plainDnsServer = address;
      }
    }
  }
  if (!servers.empty()) core["dns"] = {{"servers", servers}};
  // The address families the DNS outbound answers follow the configuration's strategy.
  if (const auto dns = config.find("dns"); dns != config.end() && dns->is_object()) {
    result.host["dns_strategy"] = optionText(*dns, "strategy", "");
  }

  // Inbounds: "mixed" and "tun" are served in front of the core; the local DNS port forwards to
  // the core.
  Json inbounds = Json::array();
  for (const auto& in : config.value("inbounds", Json::array())) {
    if (!in.is_object()) continue;
    const std::string type = text(in, "type");
    if (type == "mixed") continue;
    if (type == "tun") {
      result.host["tun"] = tunSpec(in, log);
      continue;
    }
    if (type == "direct" && optionInt(in, "listen_port", 0) > 0) {
      inbounds.push_back({{"tag", text(in, "tag")},
                          {"protocol", "dokodemo-door"},
                          {"listen", optionText(in, "listen", "127.0.0.1")},
                          {"port", optionInt(in, "listen_port", 0)},
                          {"settings", {{"address", plainDnsServer.empty() ? "127.0.0.53" : plainDnsServer},
                                        {"port", 53},
                                        {"network", "tcp,udp"}}}});
      continue;
    }
    if (type == "tproxy") {
      if (Json inbound = tproxyInbound(in, log); !inbound.is_null()) {
        inbounds.push_back(std::move(inbound));
        result.host["tproxy"] = true;
      }
      continue;
    }
    log.write(Level::warn, "inbound/" + type + "[" + text(in, "tag") + "]: left out: not supported by this engine");
  }
  core["inbounds"] = inbounds;

  // Outbounds; groups are ours, so only their members go to the core.
  Json outbounds = Json::array();
  for (const auto& o : config.value("outbounds", Json::array())) {
    if (!o.is_object()) continue;
    const std::string type = text(o, "type");
    if (type == "selector" || type == "urltest") continue;
    std::string lacking;
    Json translated = translateOutbound(o, lacking);
    if (translated.is_null()) {
      result.leftOut[text(o, "tag")] = lacking;
      continue;
    }
    if (type == "wireguard" || type == "ssh" || (type == "shadowsocks" && kShadowsocks2022Methods.count(text(o, "method")))) {
      const std::string kind = type == "shadowsocks" ? "ss2022" : type;
      if (!result.host.contains(kind)) result.host[kind] = Json::array();
      result.host[kind].push_back(std::move(translated));
      continue;
    }
    if (const auto own = translated.find("velmorin_stream"); own != translated.end()) {
      Json spec = std::move(*own);
      spec["tag"] = translated["tag"];
      translated.erase("velmorin_stream");
      if (!result.host.contains("streams")) result.host["streams"] = Json::array();
      result.host["streams"].push_back(std::move(spec));
    }
    if (type == "shadowsocks" && !text(o, "plugin").empty()) {
      if (!result.host.contains("sip003")) result.host["sip003"] = Json::array();
      result.host["sip003"].push_back({{"tag", text(o, "tag")},
                                       {"plugin", text(o, "plugin")},
                                       {"plugin_opts", text(o, "plugin_opts")},
                                       {"server", text(o, "server")},
                                       {"server_port", optionInt(o, "server_port", 0)}});
    }
    outbounds.push_back(std::move(translated));
  }
  // In TUN mode the core's own connections carry the mark that routes them past the tunnel.
  // With a transparent-proxy inbound they carry it too, for the firewall rules to pass them.
  if ((result.host.contains("tun") && result.host["tun"].value("auto_route", false)) || result.host.contains("tproxy")) {
    for (Json& o : outbounds) o["streamSettings"]["sockopt"]["mark"] = kRouteMark;
  }
  core["outbounds"] = outbounds;

  // Route: the rules in order, then everything else to the final outbound.
  std::map<std::string, std::string> ruleSetPaths;
  Json rules = Json::array();
  std::string final;
  if (const auto route = config.find("route"); route != config.end() && route->is_object()) {
    for (const auto& set : route->value("rule_set", Json::array())) {
      if (set.is_object() && text(set, "type") == "local") ruleSetPaths[text(set, "tag")] = text(set, "path");
    }
    for (const auto& rule : route->value("rules", Json::array())) {
      if (!rule.is_object()) continue;
      Json translated = translateRule(rule, ruleSetPaths, log);
      if (translated.is_null()) continue;
      if (result.leftOut.count(translated["outboundTag"].get<std::string>())) continue;
      rules.push_back(std::move(translated));
    }
    final = text(*route, "final");
  }
  if (final.empty()) {
    for (const auto& o : config.value("outbounds", Json::array())) {
      if (o.is_object() && !text(o, "tag").empty()) {
        final = text(o, "tag");
        break;
      }
    }
  }
  if (!final.empty()) rules.push_back({{"type", "field"}, {"network", "tcp,udp"}, {"outboundTag", final}});
  core["routing"] = {{"domainStrategy", "AsIs"}, {"rules", rules}};
  return result;
}

}  // namespace velmorin_engine
