#include "v2ray/v2ray_host.h"

#include "v2ray/v2ray_config.h"

#include <set>

namespace velmorin_engine {

namespace {

/// The 2022 ciphers, spoken by the Go part instead of the core.
const std::set<std::string> kShadowsocks2022Methods{
    "2022-blake3-aes-128-gcm", "2022-blake3-aes-256-gcm", "2022-blake3-chacha20-poly1305"};

/// The VLESS flow the Go part speaks (over TLS or REALITY on TCP).
constexpr const char kVisionFlow[] = "xtls-rprx-vision";

std::string text(const Json& object, const char* key) { return optionText(object, key, ""); }

/// The object at `key`, or an empty one.
Json part(const Json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_object() ? *it : Json::object();
}

/// The fields every outbound spec opens with.
Json endpoint(const Json& o) {
  return {{"tag", text(o, "tag")},
          {"server", text(o, "server")},
          {"server_port", optionInt(o, "server_port", 0)}};
}

Json wireguardSpec(const Json& o) {
  Json spec = endpoint(o);
  spec["private_key"] = text(o, "private_key");
  spec["peer_public_key"] = text(o, "peer_public_key");
  spec["pre_shared_key"] = text(o, "pre_shared_key");
  spec["local_address"] = stringList(o.value("local_address", Json()));
  Json reserved = Json::array();
  if (const auto r = o.find("reserved"); r != o.end() && r->is_array()) {
    for (const auto& b : *r) {
      if (b.is_number_integer()) reserved.push_back(b);
    }
  }
  spec["reserved"] = reserved;
  spec["mtu"] = optionInt(o, "mtu", 0);
  return spec;
}

Json sshSpec(const Json& o) {
  Json spec = endpoint(o);
  spec["user"] = text(o, "user");
  spec["password"] = text(o, "password");
  spec["private_key"] = text(o, "private_key");
  spec["private_key_passphrase"] = text(o, "private_key_passphrase");
  spec["host_key"] = stringList(o.value("host_key", Json()));
  return spec;
}

Json ss2022Spec(const Json& o) {
  Json spec = endpoint(o);
  spec["method"] = text(o, "method");
  spec["password"] = text(o, "password");
  return spec;
}

Json visionSpec(const Json& o) {
  const Json tls = part(o, "tls");
  const Json utls = part(tls, "utls");
  const Json reality = part(tls, "reality");
  Json spec = endpoint(o);
  spec["uuid"] = text(o, "uuid");
  spec["flow"] = text(o, "flow");
  spec["tls"] = {{"enabled", optionBool(tls, "enabled", false)},
                 {"server_name", text(tls, "server_name")},
                 {"insecure", optionBool(tls, "insecure", false)},
                 {"alpn", stringList(tls.value("alpn", Json()))},
                 {"utls",
                  {{"enabled", optionBool(utls, "enabled", false)},
                   {"fingerprint", text(utls, "fingerprint")}}},
                 {"reality",
                  {{"enabled", optionBool(reality, "enabled", false)},
                   {"public_key", text(reality, "public_key")},
                   {"short_id", text(reality, "short_id")}}}};
  return spec;
}

/// The TLS of the QUIC proxies: name, certificate check and ALPN.
Json quicTls(const Json& o) {
  const Json tls = part(o, "tls");
  return {{"server_name", text(tls, "server_name")},
          {"insecure", optionBool(tls, "insecure", false)},
          {"alpn", stringList(tls.value("alpn", Json()))}};
}

Json hysteriaSpec(const Json& o) {
  Json spec = endpoint(o);
  spec["auth_str"] = text(o, "auth_str");
  spec["tls"] = quicTls(o);
  spec["obfs"] = text(o, "obfs");
  spec["up_mbps"] = optionInt(o, "up_mbps", 0);
  spec["down_mbps"] = optionInt(o, "down_mbps", 0);
  return spec;
}

Json hysteria2Spec(const Json& o) {
  Json spec = endpoint(o);
  spec["password"] = text(o, "password");
  spec["tls"] = quicTls(o);
  if (const auto obfs = o.find("obfs"); obfs != o.end() && obfs->is_object()) {
    spec["obfs"] = {{"type", text(*obfs, "type")}, {"password", text(*obfs, "password")}};
  } else {
    spec["obfs"] = nullptr;
  }
  spec["up_mbps"] = optionInt(o, "up_mbps", 0);
  spec["down_mbps"] = optionInt(o, "down_mbps", 0);
  return spec;
}

/// TUIC keeps its TLS options beside the others, ALPN as a list.
Json tuicSpec(const Json& o) {
  const Json tls = part(o, "tls");
  Json spec = endpoint(o);
  spec["uuid"] = text(o, "uuid");
  spec["password"] = text(o, "password");
  spec["server_name"] = text(tls, "server_name");
  spec["insecure"] = optionBool(tls, "insecure", false);
  spec["alpn"] = stringList(tls.value("alpn", Json()));
  spec["congestion_control"] = text(o, "congestion_control");
  spec["udp_relay_mode"] = text(o, "udp_relay_mode");
  spec["heartbeat"] = goDuration(o.value("heartbeat", Json()));
  return spec;
}

}  // namespace

std::string goDuration(const Json& value) {
  if (value.is_number()) return std::to_string(value.get<int64_t>()) + "s";
  return value.is_string() ? value.get<std::string>() : std::string();
}

std::string hostOutboundKind(const Json& o) {
  const std::string type = text(o, "type");
  if (type == "wireguard" || type == "ssh" || type == "hysteria2" || type == "tuic") return type;
  if (type == "hysteria") {
    // Its servers refuse a hello without both rates (translateToV2ray leaves it out).
    return optionInt(o, "up_mbps", 0) > 0 && optionInt(o, "down_mbps", 0) > 0 ? type : "";
  }
  if (type == "shadowsocks") {
    return kShadowsocks2022Methods.count(text(o, "method")) && text(o, "plugin").empty() ? "ss2022"
                                                                                         : "";
  }
  if (type == "vless" && text(o, "flow") == kVisionFlow) {
    const std::string over = text(part(o, "transport"), "type");
    const bool tls = optionBool(part(o, "tls"), "enabled", false);
    return (over.empty() || over == "tcp") && tls ? "vision" : "";
  }
  return "";
}

Json hostOutboundSpec(const std::string& kind, const Json& o) {
  if (kind == "wireguard") return wireguardSpec(o);
  if (kind == "ssh") return sshSpec(o);
  if (kind == "ss2022") return ss2022Spec(o);
  if (kind == "vision") return visionSpec(o);
  if (kind == "hysteria") return hysteriaSpec(o);
  if (kind == "hysteria2") return hysteria2Spec(o);
  if (kind == "tuic") return tuicSpec(o);
  return nullptr;
}

Json pluginSpec(const Json& o) {
  Json spec = endpoint(o);
  spec["plugin"] = text(o, "plugin");
  spec["plugin_opts"] = text(o, "plugin_opts");
  return spec;
}

Json ruleSetSpecs(const Json& sets) {
  Json out = Json::array();
  if (!sets.is_array()) return out;
  for (const auto& s : sets) {
    if (!s.is_object()) continue;
    out.push_back({{"tag", text(s, "tag")},
                   {"type", text(s, "type")},
                   {"format", text(s, "format")},
                   {"path", text(s, "path")},
                   {"url", text(s, "url")},
                   {"download_detour", text(s, "download_detour")},
                   {"update_interval", goDuration(s.value("update_interval", Json()))}});
  }
  return out;
}

Json urlTestGroups(const Json& config) {
  Json groups = Json::array();
  for (const auto& o : config.value("outbounds", Json::array())) {
    if (!o.is_object() || text(o, "type") != "urltest") continue;
    Json members = Json::array();
    for (const auto& m : o.value("outbounds", Json::array())) {
      if (m.is_string()) members.push_back(m);
    }
    groups.push_back({{"tag", text(o, "tag")},
                      {"members", members},
                      {"url", text(o, "url")},
                      {"interval", goDuration(o.value("interval", Json()))},
                      {"tolerance", optionInt(o, "tolerance", 50)},
                      {"idle_timeout", goDuration(o.value("idle_timeout", Json()))}});
  }
  return groups;
}

Json hostDocument(const Json& translatedHost, const Json& config,
                  const std::map<std::string, std::string>& selections, const Json& run) {
  Json host = translatedHost;
  host["groups"] = Json::array();
  for (const auto& [tag, member] : selections)
    host["groups"].push_back({{"tag", tag}, {"selected", member}});
  host["urltest"] = urlTestGroups(config);
  host["run"] = run;
  return host;
}

}  // namespace velmorin_engine
