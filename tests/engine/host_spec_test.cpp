// The host document between the engine's C++ and Go parts: for each kind of outbound the Go part
// carries (and for the sections around them), the document the C++ part writes is compared with
// its golden file in tests/engine/host_spec/. The Go part's own test
// (engine/v2ray/hostspec_test.go) decodes every golden file strictly, so a key renamed on one side
// fails one of the two. VELMORIN_UPDATE_GOLDEN=1 rewrites the golden files instead (review the
// difference).

#include "box_log.h"
#include "v2ray/v2ray_config.h"
#include "v2ray/v2ray_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace velmorin_engine {
namespace {

struct HostSpecCase {
  const char* name;    // the golden file's name
  const char* config;  // the configuration (JSON)
};

// Each configuration carries keys the Go part does not read ("multiplex", "domain_strategy"): the
// host document must leave them out.
const HostSpecCase kHostSpecCases[] = {
    {"wireguard", R"({"outbounds": [{"type": "wireguard", "tag": "wg", "server": "198.51.100.1",
        "server_port": 51820, "private_key": "cHJpdmF0ZQ==", "peer_public_key": "cGVlcg==",
        "pre_shared_key": "cHNr", "local_address": ["10.0.0.2/32", "fd00::2/128"],
        "reserved": [1, 2, 3], "mtu": 1408, "domain_strategy": "prefer_ipv4"}]})"},
    {"ssh", R"({"outbounds": [{"type": "ssh", "tag": "ssh", "server": "198.51.100.2",
        "server_port": 22, "user": "relay", "password": "secret", "private_key": "KEY",
        "private_key_passphrase": "phrase", "host_key": "ssh-ed25519 AAAA",
        "multiplex": {"enabled": true}}]})"},
    {"ss2022", R"({"outbounds": [{"type": "shadowsocks", "tag": "ss", "server": "198.51.100.3",
        "server_port": 8388, "method": "2022-blake3-aes-128-gcm", "password": "a2V5",
        "multiplex": {"enabled": false}}]})"},
    {"vision", R"({"outbounds": [{"type": "vless", "tag": "vision", "server": "198.51.100.4",
        "server_port": 443, "uuid": "b831381d-6324-4d53-ad4f-8cda48b30811",
        "flow": "xtls-rprx-vision", "packet_encoding": "",
        "tls": {"enabled": true, "server_name": "example.org", "alpn": "h2",
                "utls": {"enabled": true, "fingerprint": "chrome"},
                "reality": {"enabled": true, "public_key": "cHVi", "short_id": "0123"}}}]})"},
    {"hysteria", R"({"outbounds": [{"type": "hysteria", "tag": "hy", "server": "198.51.100.5",
        "server_port": 443, "auth_str": "token", "obfs": "salt", "up_mbps": 20,
        "down_mbps": 100, "tls": {"enabled": true, "server_name": "example.org",
        "insecure": true, "alpn": ["hysteria"]}, "recv_window": 1024}]})"},
    {"hysteria2", R"({"outbounds": [{"type": "hysteria2", "tag": "hy2",
        "server": "198.51.100.6", "server_port": 443, "password": "secret",
        "obfs": {"type": "salamander", "password": "salt"}, "up_mbps": 20, "down_mbps": 100,
        "tls": {"enabled": true, "server_name": "example.org", "alpn": ["h3"]},
        "brutal_debug": true}]})"},
    {"tuic", R"({"outbounds": [{"type": "tuic", "tag": "tuic", "server": "198.51.100.7",
        "server_port": 443, "uuid": "b831381d-6324-4d53-ad4f-8cda48b30811",
        "password": "secret", "congestion_control": "bbr", "udp_relay_mode": "quic",
        "heartbeat": 10, "zero_rtt_handshake": true,
        "tls": {"enabled": true, "server_name": "example.org", "alpn": ["h3"]}}]})"},
    {"streams", R"({"outbounds": [
        {"type": "vless", "tag": "grpc", "server": "198.51.100.8", "server_port": 443,
         "uuid": "b831381d-6324-4d53-ad4f-8cda48b30811",
         "transport": {"type": "grpc", "service_name": "tunnel"},
         "tls": {"enabled": true, "server_name": "example.org",
                 "reality": {"enabled": true, "public_key": "cHVi", "short_id": "0123"}}},
        {"type": "trojan", "tag": "ws", "server": "198.51.100.9", "server_port": 443,
         "password": "secret",
         "transport": {"type": "ws", "path": "/ws", "headers": {"Host": "example.org"}},
         "tls": {"enabled": true, "utls": {"enabled": true, "fingerprint": "firefox"}}},
        {"type": "vmess", "tag": "upgrade", "server": "198.51.100.10", "server_port": 80,
         "uuid": "b831381d-6324-4d53-ad4f-8cda48b30811",
         "transport": {"type": "httpupgrade", "path": "/up", "host": "example.org"}}]})"},
    {"sip003", R"({"outbounds": [{"type": "shadowsocks", "tag": "plugged",
        "server": "198.51.100.11", "server_port": 8388, "method": "aes-256-gcm",
        "password": "secret", "plugin": "obfs-local", "plugin_opts": "obfs=http"}]})"},
    {"sections", R"({
        "log": {"level": "info"},
        "dns": {"servers": [{"tag": "remote", "address": "https://1.1.1.1/dns-query",
                             "detour": "select"},
                            {"tag": "local", "address": "local", "detour": "direct",
                             "strategy": "ipv4_only"},
                            {"tag": "fake", "address": "fakeip"}],
                "rules": [{"domain_suffix": ["example.org"], "server": "local"},
                          {"query_type": ["A"], "server": "fake"}],
                "final": "remote", "strategy": "prefer_ipv4",
                "fakeip": {"enabled": true, "inet4_range": "198.18.0.0/15"}},
        "inbounds": [{"type": "mixed", "tag": "mixed-in", "listen": "127.0.0.1",
                      "listen_port": 2080, "sniff": true, "udp_timeout": "2m"},
                     {"type": "tun", "tag": "tun-in", "interface_name": "tun7",
                      "inet4_address": "172.19.0.1/30", "inet6_address": "fdfe::1/126",
                      "mtu": 1500, "auto_route": true, "strict_route": true, "sniff": true}],
        "outbounds": [
          {"type": "selector", "tag": "select", "outbounds": ["auto", "direct"]},
          {"type": "urltest", "tag": "auto", "outbounds": ["wg"],
           "url": "https://example.org/generate_204", "interval": "3m", "tolerance": 80,
           "idle_timeout": 1800},
          {"type": "wireguard", "tag": "wg", "server": "198.51.100.1", "server_port": 51820,
           "private_key": "cHJpdmF0ZQ==", "peer_public_key": "cGVlcg==",
           "local_address": "10.0.0.2/32"},
          {"type": "direct", "tag": "direct"}, {"type": "dns", "tag": "dns-out"}],
        "route": {"rules": [{"protocol": "dns", "outbound": "dns-out"},
                            {"ip_is_private": true, "outbound": "direct"},
                            {"rule_set": ["ads"], "outbound": "direct"}],
                  "rule_set": [{"tag": "ads", "type": "remote", "format": "binary",
                                "url": "https://rule-sets.example.org/ads.srs",
                                "download_detour": "direct", "update_interval": "1d"}],
                  "final": "select", "auto_detect_interface": true}})"},
    // Every key a route rule may hold, in the configuration's forms (a text for a list of one,
    // `ip_is_private`, `protocol`); the route's typed form has lists, the private ranges and port
    // 53. The rules the route cannot follow are left out (kLeftOutRules).
    {"route", R"({
        "outbounds": [{"type": "direct", "tag": "direct"}, {"type": "block", "tag": "block"},
                      {"type": "dns", "tag": "dns-out"}, {"type": "selector", "tag": "select",
                       "outbounds": ["direct"]}],
        "route": {"rules": [
          {"protocol": "dns", "outbound": "dns-out"},
          {"inbound": "dns-in", "outbound": "dns-out"},
          {"ip_is_private": true, "outbound": "direct"},
          {"domain": "example.org", "domain_suffix": ["example.net"],
           "domain_keyword": ["video"], "domain_regex": ["^cdn[0-9]+\\."],
           "ip_cidr": "192.0.2.0/24", "port": 443, "port_range": ["8000:8080"],
           "network": "tcp", "outbound": "select"},
          {"process_name": ["curl"], "process_path": "/usr/bin/wget", "network": "udp",
           "invert": true, "outbound": "direct"},
          {"type": "logical", "mode": "and", "rules": [
             {"domain_suffix": "ads.example"},
             {"type": "logical", "mode": "or", "invert": true, "rules": [
                {"port": [80], "port_range": ":22"}, {"ip_is_private": true}]}],
           "outbound": "block"},
          {"rule_set": ["ads"], "ip_cidr": ["198.51.100.0/24"], "outbound": "block"},
          {"type": "logical", "mode": "or", "rules": [{"rule_set": ["ads"]}],
           "outbound": "direct"},
          {"user": ["nobody"], "outbound": "direct"},
          {"source_ip_cidr": ["192.168.0.0/16"], "outbound": "direct"},
          {"geosite": ["private"], "outbound": "direct"},
          {"ip_is_privat": true, "outbound": "direct"},
          {"ip_cidr": ["10.0.0.0/8"], "invert": "true", "outbound": "direct"},
          {"protocol": "tls", "outbound": "direct"},
          {"ip_is_private": false, "domain": [], "invert": true, "outbound": "direct"}],
                  "rule_set": [{"tag": "ads", "type": "local", "format": "source",
                                "path": "/var/lib/velmorin/ads.json"}],
                  "final": "select"}})"},
};

// The warnings of the rules the "route" case leaves out, by their place in its configuration.
const char* const kLeftOutRules[] = {
    "router: route rule 8: left out: the key \"rule_set\" is not supported by this engine",
    "router: route rule 9: left out: the key \"user\" is not supported by this engine",
    "router: route rule 10: left out: the key \"source_ip_cidr\" is not supported by this engine",
    "router: route rule 11: left out: the key \"geosite\" is not supported by this engine",
    "router: route rule 12: left out: the key \"ip_is_privat\" is not supported by this engine",
    "router: route rule 13: left out: the key \"invert\" holds a value of another type",
    "router: route rule 14: left out: the protocol \"tls\" is not supported by this engine",
    "router: route rule 15: left out: it has no condition",
};

// The folder of the golden files: VELMORIN_HOST_SPEC_DIR, set by the test's registration (a path
// of the checkout stays out of the compiled code, which the compiler cache shares between clones).
std::string hostSpecGolden(const std::string& name) {
  const char* dir = std::getenv("VELMORIN_HOST_SPEC_DIR");
  return std::string(dir ? dir : "tests/engine/host_spec") + "/" + name + ".json";
}

TEST(EngineHostSpec, EveryKindWritesItsGoldenDocument) {
  const bool update = std::getenv("VELMORIN_UPDATE_GOLDEN") != nullptr;
  BoxLog log;  // not opened: its lines go nowhere
  const Json run = {{"memory_limit_off", true},
                    {"tls_fragment", {{"size", {10, 30}}, {"sleep", {2, 8}}}}};
  for (const auto& c : kHostSpecCases) {
    SCOPED_TRACE(c.name);
    const Json config = Json::parse(c.config);
    const V2rayConfig translated = translateToV2ray(config, log, "/var/lib/velmorin");
    EXPECT_TRUE(translated.leftOut.empty()) << Json(translated.leftOut).dump();
    const std::string written =
        hostDocument(translated.host, config, {{"select", "auto"}}, run).dump(2) + "\n";
    if (update) {
      std::ofstream(hostSpecGolden(c.name), std::ios::binary) << written;
      continue;
    }
    std::ifstream golden(hostSpecGolden(c.name), std::ios::binary);
    ASSERT_TRUE(golden) << hostSpecGolden(c.name) << " is missing";
    std::stringstream expected;
    expected << golden.rdbuf();
    EXPECT_EQ(written, expected.str());
  }
}

// A rule the route cannot follow never reaches the host document (where it could become a rule
// without that condition); the log names it by its place and says why.
TEST(EngineHostSpec, RulesTheRouteCannotFollowAreLeftOutWithAWarning) {
  const auto routeCase =
      std::find_if(std::begin(kHostSpecCases), std::end(kHostSpecCases),
                   [](const HostSpecCase& c) { return c.name == std::string("route"); });
  ASSERT_NE(routeCase, std::end(kHostSpecCases));
  const std::string path = ::testing::TempDir() + "host_spec_route_box.log";
  std::remove(path.c_str());
  BoxLog log;
  ASSERT_EQ(log.open(path), "");
  const V2rayConfig translated = translateToV2ray(Json::parse(routeCase->config), log);
  log.close();
  std::ifstream file(path);
  std::stringstream lines;
  lines << file.rdbuf();
  for (const char* warning : kLeftOutRules) {
    EXPECT_NE(lines.str().find(std::string("WARN ") + warning), std::string::npos)
        << warning << "\nin the log:\n"
        << lines.str();
  }
  // Logical rules nested deeper than the route reads them are left out before they are walked.
  Json deep = {{"network", "tcp"}};
  for (int i = 0; i < 40; ++i) deep = {{"type", "logical"}, {"mode", "or"}, {"rules", {deep}}};
  deep["outbound"] = "direct";
  BoxLog deepLog;
  ASSERT_EQ(deepLog.open(path), "");
  const V2rayConfig nested = translateToV2ray(
      {{"route", {{"rules", {deep}}}}, {"outbounds", {{{"type", "direct"}, {"tag", "direct"}}}}},
      deepLog);
  deepLog.close();
  EXPECT_TRUE(nested.host["route"]["rules"].empty());
  std::ifstream deepFile(path);
  std::stringstream deepLines;
  deepLines << deepFile.rdbuf();
  EXPECT_NE(deepLines.str().find("route rule 1: left out: its logical rules nest deeper than 16"),
            std::string::npos)
      << deepLines.str();

  // The seven rules it can follow are written, the others are not.
  EXPECT_EQ(translated.host["route"]["rules"].size(), 7U) << translated.host["route"].dump(2);
  std::remove(path.c_str());
}

}  // namespace
}  // namespace velmorin_engine
