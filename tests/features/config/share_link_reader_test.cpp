#include "features/config/data/share_link_reader.h"
#include "features/config/data/dynamic_config_service.h"
#include "features/config/data/json_text.h"
#include "features/config/data/link_text.h"
#include "features/config/data/share_link.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace velmorin;

namespace {

struct GoldenCase {
  const char* what;
  const char* link;
  const char* outbound;  // nullptr: the link yields no outbound
};

std::string readOutbound(const char* link) {
  return parseUrlToOutbound(QString::fromUtf8(link), QStringLiteral("T")).value_or("<none>");
}

void expectGolden(std::initializer_list<GoldenCase> cases) {
  for (const GoldenCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(readOutbound(c.link), c.outbound ? c.outbound : "<none>");
  }
}

}  // namespace

TEST(ConfigBuilderShareLink, VlessOutbounds) {
  expectGolden({
      {"tls with ws transport: no flow, empty alpn piece kept, host lower case",
       "vless://11111111-2222-3333-4444-555555555555@Example.COM:443?security=tls&sni=sni.example"
       "&type=ws&path=%2Fws&host=cdn.example&ed=2048&flow=xtls-rprx-vision&alpn=h2,,http/1.1#name",
       R"({"type":"vless","tag":"T","server":"example.com","server_port":443,)"
       R"("uuid":"11111111-2222-3333-4444-555555555555","tls":{"enabled":true,)"
       R"("server_name":"sni.example","alpn":["h2","","http/1.1"]},"packet_encoding":"xudp",)"
       R"("transport":{"type":"ws","path":"/ws","headers":{"Host":"cdn.example"},)"
       R"("max_early_data":2048,"early_data_header_name":"Sec-WebSocket-Protocol"}})"},
      {"reality without fp: utls chrome, no alpn for grpc",
       "vless://id@1.2.3.4:443?security=reality&pbk=PUB&sid=ab&type=grpc&serviceName=svc",
       R"({"type":"vless","tag":"T","server":"1.2.3.4","server_port":443,"uuid":"id",)"
       R"("tls":{"enabled":true,"server_name":"1.2.3.4","utls":{"enabled":true,)"
       R"("fingerprint":"chrome"},"reality":{"enabled":true,"public_key":"PUB","short_id":"ab"}},)"
       R"("packet_encoding":"xudp","transport":{"type":"grpc","service_name":"svc",)"
       R"("idle_timeout":"15s","ping_timeout":"15s"}})"},
      {"tls grpc gets h2; ws without path gets '/' and the link's host",
       "vless://id@h.example:443?security=tls&type=grpc&path=p",
       R"({"type":"vless","tag":"T","server":"h.example","server_port":443,"uuid":"id",)"
       R"("tls":{"enabled":true,"server_name":"h.example","alpn":["h2"]},"packet_encoding":"xudp",)"
       R"("transport":{"type":"grpc","service_name":"p","idle_timeout":"15s","ping_timeout":"15s"}})"},
      {"capital scheme, plain tcp keeps flow, pqv noise and fragment ignored, uuid decoded",
       "VLESS://i%64@host.example:8443?type=tcp&flow=xtls-rprx-vision&pqv=abc%20def#x",
       R"({"type":"vless","tag":"T","server":"host.example","server_port":8443,"uuid":"id",)"
       R"("tls":{"enabled":false},"packet_encoding":"xudp","flow":"xtls-rprx-vision"})"},
      {"httpupgrade and quic transports; ipv6 host",
       "vless://id@[2001:DB8::1]:80?type=httpupgrade&host=up.example",
       R"({"type":"vless","tag":"T","server":"2001:db8::1","server_port":80,"uuid":"id",)"
       R"("tls":{"enabled":false},"packet_encoding":"xudp",)"
       R"("transport":{"type":"httpupgrade","host":"up.example","path":"/"}})"},
      {"invalid port", "vless://id@h.example:44x3?type=quic", nullptr},
      {"mKCP with its header and seed; allowInsecure",
       "vless://id@h.example:443?security=tls&allowInsecure=1&type=kcp&headerType=wechat-video"
       "&seed=s33d",
       R"({"type":"vless","tag":"T","server":"h.example","server_port":443,"uuid":"id",)"
       R"("tls":{"enabled":true,"server_name":"h.example","insecure":true},)"
       R"("packet_encoding":"xudp","transport":{"type":"kcp","header_type":"wechat-video",)"
       R"("seed":"s33d"}})"},
      {"h2 is HTTP/2", "vless://id@h.example:443?type=h2&host=a.example&path=%2Fh",
       R"({"type":"vless","tag":"T","server":"h.example","server_port":443,"uuid":"id",)"
       R"("tls":{"enabled":false},"packet_encoding":"xudp",)"
       R"("transport":{"type":"http","host":["a.example"],"path":"/h"}})"},
      {"QUIC with its own encryption, key and header",
       "vless://id@h.example:443?type=quic&quicSecurity=aes-128-gcm&key=k&headerType=srtp",
       R"({"type":"vless","tag":"T","server":"h.example","server_port":443,"uuid":"id",)"
       R"("tls":{"enabled":false},"packet_encoding":"xudp","transport":{"type":"quic",)"
       R"("security":"aes-128-gcm","key":"k","header_type":"srtp"}})"},
  });
}

TEST(ConfigBuilderShareLink, TrojanOutbounds) {
  expectGolden({
      {"no sni uses the host; grpc gets h2; encoded '@' and ':' in the password decoded",
       "trojan://p%40ss%3Aword@Trojan.example:443?type=grpc&allowInsecure=1&fp=firefox",
       R"({"type":"trojan","tag":"T","server":"trojan.example","server_port":443,)"
       R"("password":"p@ss:word","tls":{"enabled":true,"server_name":"trojan.example",)"
       R"("insecure":true,"utls":{"enabled":true,"fingerprint":"firefox"},"alpn":["h2"]},)"
       R"("transport":{"type":"grpc","service_name":"","idle_timeout":"15s","ping_timeout":"15s"}})"},
      {"empty sni kept; tcp with the http header disguise keeps raw tcp, trimmed host list",
       "trojan://pw@t.example:443?sni=&allowInsecure=true&type=tcp&headerType=http"
       "&host=a.example,%20b.example&path=%2Fp",
       R"({"type":"trojan","tag":"T","server":"t.example","server_port":443,"password":"pw",)"
       R"("tls":{"enabled":true,"server_name":"","insecure":true},"transport":{"type":"tcp",)"
       R"("header_type":"http",)"
       R"("host":["a.example","b.example"],"path":"/p"}})"},
      {"peer names the server when sni is absent", "trojan://pw@t.example:443?peer=p.example",
       R"({"type":"trojan","tag":"T","server":"t.example","server_port":443,"password":"pw",)"
       R"("tls":{"enabled":true,"server_name":"p.example"}})"},
      {"plain tcp has no transport", "trojan://pw@t.example:443?type=tcp",
       R"({"type":"trojan","tag":"T","server":"t.example","server_port":443,"password":"pw",)"
       R"("tls":{"enabled":true,"server_name":"t.example"}})"},
      {"no password", "trojan://t.example:443", nullptr},
  });
}

// allowInsecure reads the same on every kind that takes it: "1" and "true" turn the check off.
TEST(ConfigBuilderShareLink, AllowInsecureSpellingsAreTheSameForEveryKind) {
  const auto vmess = [](const char* value) {
    return QStringLiteral("vmess://") +
           QString::fromLatin1(QByteArray(R"({"add":"v.example","port":"443","id":"u","tls":"tls",)"
                                          R"("allowInsecure":")" +
                                          QByteArray(value) + R"("})")
                                   .toBase64());
  };
  for (const char* value : {"1", "true", "0", "false", ""}) {
    const bool insecure = QByteArray(value) == "1" || QByteArray(value) == "true";
    const QString query = QStringLiteral("allowInsecure=") + QLatin1String(value);
    for (const QString& link :
         {QStringLiteral("trojan://pw@t.example:443?") + query,
          QStringLiteral("vless://id@v.example:443?security=tls&") + query, vmess(value)}) {
      SCOPED_TRACE(link.toStdString());
      const auto outbound = parseUrlToOutbound(link, QStringLiteral("T"));
      ASSERT_TRUE(outbound);
      EXPECT_EQ(outbound->find(R"("insecure":true)") != std::string::npos, insecure);
    }
  }
}

TEST(ConfigBuilderShareLink, ShadowsocksOutbounds) {
  expectGolden({
      {"plain user info", "ss://aes-256-gcm:pass@ss.example:8388#x",
       R"({"type":"shadowsocks","tag":"T","server":"ss.example","server_port":8388,)"
       R"("method":"aes-256-gcm","password":"pass"})"},
      {"plain user info without a port", "ss://aes-256-gcm:pass@ss.example", nullptr},
      {"plain user info percent-decoded", "ss://aes-256-gcm:p%3Aa%40ss@ss.example:8388",
       R"({"type":"shadowsocks","tag":"T","server":"ss.example","server_port":8388,)"
       R"("method":"aes-256-gcm","password":"p:a@ss"})"},
      {"standard form: Base64 'method:password' user info, server in the authority",
       "ss://Y2hhY2hhMjAtaWV0Zi1wb2x5MTMwNTpzZWNyZXQ@SS.example:8388/?plugin=x#n",
       R"({"type":"shadowsocks","tag":"T","server":"ss.example","server_port":8388,)"
       R"("method":"chacha20-ietf-poly1305","password":"secret","plugin":"x"})"},
      {"plugin with its options, percent-encoded",
       "ss://YWVzLTI1Ni1nY206cGFzcw@ss.example:8388/"
       "?plugin=obfs-local%3Bobfs%3Dhttp%3Bobfs-host%3Da.example#n",
       R"({"type":"shadowsocks","tag":"T","server":"ss.example","server_port":8388,)"
       R"("method":"aes-256-gcm","password":"pass","plugin":"obfs-local","plugin_opts":"obfs=http;obfs-host=a.example"})"},
      {"2022 cipher with identity and user keys, plain user info",
       "ss://2022-blake3-aes-128-gcm:aWRlbnRpdHk%3D:dXNlcg%3D%3D@ss.example:8388",
       R"({"type":"shadowsocks","tag":"T","server":"ss.example","server_port":8388,)"
       R"("method":"2022-blake3-aes-128-gcm","password":"aWRlbnRpdHk=:dXNlcg=="})"},
      {"standard form with '/' and percent-encoded padding in the Base64",
       "ss://YWVzLTI1Ni1nY206YT8/Yg%3D%3D@ss.example:8388#n",
       R"({"type":"shadowsocks","tag":"T","server":"ss.example","server_port":8388,)"
       R"("method":"aes-256-gcm","password":"a??b"})"},
      {"standard form whose password holds '@'", "ss://YWVzLTI1Ni1nY206cEBzcw@ss.example:8388",
       R"({"type":"shadowsocks","tag":"T","server":"ss.example","server_port":8388,)"
       R"("method":"aes-256-gcm","password":"p@ss"})"},
      {"standard form without a port", "ss://Y2hhY2hhMjAtaWV0Zi1wb2x5MTMwNTpzZWNyZXQ@ss.example",
       nullptr},
      {"legacy form: everything in Base64, server letter case kept",
       "ss://YWVzLTEyOC1nY206cGE6c3NATGVnYWN5LmV4YW1wbGU6ODM4OA==#n",
       R"({"type":"shadowsocks","tag":"T","server":"Legacy.example","server_port":8388,)"
       R"("method":"aes-128-gcm","password":"pa:ss"})"},
      {"legacy form whose Base64 holds '/'",
       "ss://YWVzLTEyOC1nY206cD8/c3NATGVnYWN5LmV4YW1wbGU6ODM4OA==#n",
       R"({"type":"shadowsocks","tag":"T","server":"Legacy.example","server_port":8388,)"
       R"("method":"aes-128-gcm","password":"p??ss"})"},
      {"Base64 that is not Base64", "ss://not*base64@ss.example:8388", nullptr},
  });
}

TEST(ConfigBuilderShareLink, VmessOutbounds) {
  expectGolden({
      {"texts; empty sni falls back to host; ed 0 gives no early data",
       "vmess://"
       "eyJ2IjoiMiIsInBzIjoibiIsImFkZCI6InZtLmV4YW1wbGUiLCJwb3J0IjoiNDQzIiwiaWQiOiJ1dWlkIiwi"
       "YWlkIjoiMCIsInNjeSI6IiIsIm5ldCI6IndzIiwidHlwZSI6Im5vbmUiLCJob3N0IjoiaC5leGFtcGxlIiwicGF0aCI"
       "6"
       "Ii92IiwidGxzIjoidGxzIiwic25pIjoiIiwiYWxwbiI6ImgyLGh0dHAvMS4xIiwiZnAiOiJjaHJvbWUiLCJlZCI6IjA"
       "ifQ==",
       R"({"type":"vmess","tag":"T","server":"vm.example","server_port":443,"uuid":"uuid",)"
       R"("alter_id":0,"security":"","tls":{"enabled":true,"server_name":"h.example",)"
       R"("utls":{"enabled":true,"fingerprint":"chrome"},"alpn":["h2","http/1.1"]},)"
       R"("transport":{"type":"ws","path":"/v","headers":{"Host":"h.example"}}})"},
      {"numbers read as texts; h2 splits the host; scy defaults to auto",
       "vmess://"
       "eyJhZGQiOiJ2bS5leGFtcGxlIiwicG9ydCI6NDQzLCJpZCI6InUiLCJhaWQiOjIsIm5ldCI6ImgyIiwiaG9z"
       "dCI6ImEsIGIifQ==",
       R"({"type":"vmess","tag":"T","server":"vm.example","server_port":443,"uuid":"u",)"
       R"("alter_id":2,"security":"auto","tls":{"enabled":false},)"
       R"("transport":{"type":"http","host":["a","b"],"path":"/"}})"},
      {"standard Base64 holding '/' is read whole; grpc with tls gets h2",
       "vmess://"
       "eyJhZGQiOiJ2bS5leGFtcGxlIiwicG9ydCI6IjgwODAiLCJpZCI6InUiLCJuZXQiOiJncnBjIiwicGF0aCI6"
       "Ii8/Pz4iLCJ0bHMiOiJ0bHMifQ==",
       R"({"type":"vmess","tag":"T","server":"vm.example","server_port":8080,"uuid":"u",)"
       R"("alter_id":0,"security":"auto","tls":{"enabled":true,"alpn":["h2"]},)"
       R"("transport":{"type":"grpc","service_name":"/??>","idle_timeout":"15s","ping_timeout":"15s"}})"},
      {"URL-safe Base64 without padding and no port", "vmess://eyJhZGQiOiAiYSIsICJpZCI6ICJ1In0",
       nullptr},
      {"QUIC: host is its encryption (not the TLS name), path its key, type its header; "
       "allowInsecure",
       "vmess://"
       "eyJhZGQiOiJ2bS5leGFtcGxlIiwicG9ydCI6IjQ0MyIsImlkIjoidSIsIm5ldCI6InF1aWMiLCJob3N0Ijoi"
       "Y2hhY2hhMjAtcG9seTEzMDUiLCJwYXRoIjoiayIsInR5cGUiOiJ1dHAiLCJ0bHMiOiJ0bHMiLCJhbGxvd0luc2Vj"
       "dXJlIjp0cnVlfQ==",
       R"({"type":"vmess","tag":"T","server":"vm.example","server_port":443,"uuid":"u",)"
       R"("alter_id":0,"security":"auto","tls":{"enabled":true,"insecure":true},)"
       R"("transport":{"type":"quic","security":"chacha20-poly1305","key":"k","header_type":)"
       R"("utp"}})"},
      {"mKCP: type is its header, path its seed",
       "vmess://"
       "eyJhZGQiOiJ2bS5leGFtcGxlIiwicG9ydCI6IjQ0MyIsImlkIjoidSIsIm5ldCI6ImtjcCIsInR5cGUiOiJk"
       "dGxzIiwicGF0aCI6InMifQ==",
       R"({"type":"vmess","tag":"T","server":"vm.example","server_port":443,"uuid":"u",)"
       R"("alter_id":0,"security":"auto","tls":{"enabled":false},)"
       R"("transport":{"type":"kcp","header_type":"dtls","seed":"s"}})"},
      {"payload that is not JSON", "vmess://bm90IGpzb24", nullptr},
  });
}

// Payloads of one flat object are read in place, any other by the JSON library: both must read
// the same way.
TEST(ConfigBuilderShareLink, VmessPayloadForms) {
  const struct {
    const char* what;
    const char* payload;
    const char* outbound;  // nullptr: no outbound
  } cases[] = {
      {"escapes", R"({"add":"vm.ex\u0061mple","port":443,"id":"u\"q"})",
       R"({"type":"vmess","tag":"T","server":"vm.example","server_port":443,"uuid":"u\"q",)"
       R"("alter_id":0,"security":"auto","tls":{"enabled":false}})"},
      {"a repeated name keeps its last value",
       R"({"add":"first","port":1,"id":"u","add":"second"})",
       R"({"type":"vmess","tag":"T","server":"second","server_port":1,"uuid":"u",)"
       R"("alter_id":0,"security":"auto","tls":{"enabled":false}})"},
      {"nested member", R"({"add":"a","port":1,"id":"u","extra":{"b":[1,2.5]}})",
       R"({"type":"vmess","tag":"T","server":"a","server_port":1,"uuid":"u",)"
       R"("alter_id":0,"security":"auto","tls":{"enabled":false}})"},
      {"booleans and numbers as their text",
       R"({"add":"a","port":"443","id":"u","tls":true,"sni":5})",
       R"({"type":"vmess","tag":"T","server":"a","server_port":443,"uuid":"u",)"
       R"("alter_id":0,"security":"auto","tls":{"enabled":true,"server_name":"5"}})"},
      {"byte order mark and white space",
       "\xEF\xBB\xBF {\n\"add\" : \"a\" , \"port\" : 1 ,\"id\":\"u\" }\r\n",
       R"({"type":"vmess","tag":"T","server":"a","server_port":1,"uuid":"u",)"
       R"("alter_id":0,"security":"auto","tls":{"enabled":false}})"},
      {"a fraction is no port", R"({"add":"a","port":443.0,"id":"u"})", nullptr},
      {"text after the object", R"({"add":"a","port":1,"id":"u"} x)", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const QByteArray link = "vmess://" + QByteArray(c.payload).toBase64();
    EXPECT_EQ(readOutbound(link.constData()), c.outbound ? c.outbound : "<none>");
  }
}

TEST(ConfigBuilderShareLink, TuicSshWireguardOutbounds) {
  expectGolden({
      {"tuic with every key",
       "tuic://uuid:p%3Aw@tuic.example:443?sni=s.example&alpn=h3&allow_insecure=1"
       "&congestion_control=bbr&udp_relay_mode=native",
       R"({"type":"tuic","tag":"T","server":"tuic.example","server_port":443,"uuid":"uuid",)"
       R"("tls":{"enabled":true,"server_name":"s.example","insecure":true,"alpn":["h3"]},)"
       R"("password":"p:w","congestion_control":"bbr","udp_relay_mode":"native"})"},
      {"tuic without a port", "tuic://uuid:pw@tuic.example", nullptr},
      {"tuic without a uuid", "tuic://:pw@tuic.example:443", nullptr},
      {"ssh: default port, pk alias, host keys",
       "ssh://root:pw@ssh.example?pk=KEY&private_key_passphrase=pp&host_key=k1,k2",
       R"({"type":"ssh","tag":"T","server":"ssh.example","server_port":22,"user":"root",)"
       R"("password":"pw","private_key":"KEY","private_key_passphrase":"pp","host_key":["k1","k2"]})"},
      {"ssh without a host", "ssh://root@:22", nullptr},
      {"wg: default port 51820, '+' in the key kept, reserved pieces read leniently",
       "wg://priv+key%3D@[2001:DB8::1]?public_key=PUB&address=10.0.0.2/32,%20fd00::2/128"
       "&reserved=1,%202,x&mtu=1280&preshared_key=PSK",
       R"({"type":"wireguard","tag":"T","server":"2001:db8::1","server_port":51820,)"
       R"("private_key":"priv+key=","peer_public_key":"PUB",)"
       R"("local_address":["10.0.0.2/32","fd00::2/128"],"reserved":[1,2,0],"mtu":1280,)"
       R"("pre_shared_key":"PSK"})"},
      {"wg private key from the query, publickey wins over public_key, bad mtu left out",
       "wg://wg.example:2408?private_key=PRIV&publickey=A&public_key=B&mtu=big",
       R"({"type":"wireguard","tag":"T","server":"wg.example","server_port":2408,)"
       R"("private_key":"PRIV","peer_public_key":"A"})"},
      {"wg without a public key", "wg://priv@wg.example:2408", nullptr},
  });
}

TEST(ConfigBuilderShareLink, HysteriaOutbounds) {
  expectGolden({
      {"hysteria with every key, hexadecimal rate",
       "hysteria://hy.example:443?peer=p.example&sni=s&insecure=1&alpn=h3&auth=secret&obfs=xplus"
       "&upmbps=100&downmbps=0x20",
       R"({"type":"hysteria","tag":"T","server":"hy.example","server_port":443,)"
       R"("tls":{"enabled":true,"server_name":"p.example","insecure":true,"alpn":["h3"]},)"
       R"("auth_str":"secret","obfs":"","up_mbps":100,"down_mbps":32})"},
      {"hy prefix, obfs none, no port falls back and fails", "hy://hy.example?obfs=none", nullptr},
      {"hy2 in capitals; a present but bad down_mbps hides down",
       "HY2://pa%24s@hy2.example:8443?sni=s.example&obfs=salamander&obfs-password=op&up=50"
       "&down_mbps=abc&down=10",
       R"({"type":"hysteria2","tag":"T","server":"hy2.example","server_port":8443,)"
       R"("password":"pa$s","tls":{"enabled":true,"server_name":"s.example"},)"
       R"("obfs":{"type":"salamander","password":"op"},"up_mbps":50})"},
      {"hysteria2 that is not a URI: the plain reader, password percent-decoded",
       "hysteria2://p%40ss:w/rd@Host.example:443?sni=x&insecure=1#n",
       R"({"type":"hysteria2","tag":"T","server":"Host.example","server_port":443,)"
       R"("password":"p@ss:w/rd","tls":{"enabled":true,"server_name":"x","insecure":true}})"},
      {"plain reader with an IPv6 host", "hy2://p/w@[::1]:443",
       R"({"type":"hysteria2","tag":"T","server":"::1","server_port":443,"password":"p/w",)"
       R"("tls":{"enabled":true}})"},
      {"hysteria2 without a password", "hy2://hy2.example:443", nullptr},
      {"plain reader with an undecodable password", "hy2://p%zz:x/y@h.example:443", nullptr},
  });
}

TEST(ConfigBuilderShareLink, OtherKindsYieldNone) {
  expectGolden({
      {"http", "http://example.com/", nullptr},
      {"empty", "", nullptr},
      {"no scheme", "example.com:443", nullptr},
      {"bad scheme", "v ess://id@h:1", nullptr},
      {"bracket in a host", "trojan://pw@a[b:443", nullptr},
  });
}

TEST(ConfigBuilderShareLink, UndecodableTextRaises) {
  for (const char* link : {
           "vless://id@h.example:443?sni=%FF",    // escapes that are not UTF-8
           "wg://%C3%28@h.example?public_key=x",  // same in the WireGuard key
           "hy2://pw@h.example:/x?sni=%zz",       // stray '%' in a plain-read query
           "vmess://eyJhZGQiOiAxLCAicG9ydCI6ICI0NDMiLCAiaWQiOiAidSJ9",  // "add" is a number
       }) {
    SCOPED_TRACE(link);
    EXPECT_THROW(parseUrlToOutbound(QString::fromUtf8(link), QStringLiteral("T")), LinkDecodeError);
  }
}

// A link larger than a server's link can be is refused whole, by its length or by the number of
// its parameters, on every reader's path; one at the bounds is read. The builder leaves such a
// server out with a warning naming the bound.
TEST(ConfigBuilderShareLink, LinksBeyondTheBoundsAreRefused) {
  const auto withParameters = [](const char* head, qsizetype count) {
    QString link = QString::fromLatin1(head);
    for (qsizetype i = 0; i < count; ++i)
      link += (i == 0 ? u'?' : u'&') + QStringLiteral("k%1=v").arg(i);
    return link;
  };
  const QString base = QStringLiteral("vless://id@h.example:443");
  const QString padded = base + QStringLiteral("?type=tcp&pqv=");
  const struct {
    const char* name;
    QString link;
    const char* refusal;  // nullptr: read
  } cases[] = {
      {"20,000 parameters", withParameters("vless://id@h.example:443", 20000), "longer than 32768"},
      {"257 parameters", withParameters("vless://id@h.example:443", 257), "more than 256"},
      {"257 parameters, Hysteria", withParameters("hy2://pw@h.example:443", 257), "more than 256"},
      {"256 parameters", withParameters("vless://id@h.example:443", 256), nullptr},
      {"32768 characters", padded + QString(kMaxLinkLength - padded.size(), u'x'), nullptr},
      {"32769 characters", padded + QString(kMaxLinkLength + 1 - padded.size(), u'x'),
       "longer than 32768"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      EXPECT_TRUE(parseUrlToOutbound(c.link, QStringLiteral("T")).has_value());
      EXPECT_EQ(c.refusal, nullptr) << "the link was read";
    } catch (const LinkTooLargeError& e) {
      ASSERT_NE(c.refusal, nullptr) << e.what();
      EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QLatin1String(c.refusal))) << e.what();
    }
  }
  QStringList warnings;
  DynamicConfigService service({}, [&](const QString& warning) { warnings << warning; });
  const QList<ServerEntity> servers{ServerEntity(QStringLiteral("1"), QStringLiteral("Land"),
                                                 QStringLiteral("Large"), cases[0].link)};
  EXPECT_TRUE(DynamicConfigService::isBlockOnly(
      service.generateConfig(servers, servers.first(), QStringLiteral("Auto"))));
  ASSERT_EQ(warnings.size(), 1);
  EXPECT_TRUE(warnings.first().contains(
      QLatin1String("its share link is too large (longer than 32768 characters)")))
      << warnings.first().toStdString();
}

TEST(ConfigBuilderShareLink, VlessNoiseStrippedFromTheQuery) {
  EXPECT_EQ(stripVlessUrlNoise(QStringLiteral("vless://id@h:1?a=1&pqv=zz&b=x%20y#frag")),
            QStringLiteral("vless://id@h:1?a=1&b=x+y"));
  EXPECT_EQ(stripVlessUrlNoise(QStringLiteral("vless://id@h:1?a=1#f")),
            QStringLiteral("vless://id@h:1?a=1"));
  EXPECT_EQ(stripVlessUrlNoise(QStringLiteral("vless://id@h:x?pqv=1#f")),
            QStringLiteral("vless://id@h:x?pqv=1"));
  // Long queries: repeated keys and the removal on both sides of the eighth parameter.
  EXPECT_EQ(stripVlessUrlNoise(QStringLiteral(
                "vless://id@h:1?a=1&b=2&c=3&d=4&e=5&f=6&g=7&h=8&pqv=x&i=9&j=10&i=11&a=12#f")),
            QStringLiteral("vless://id@h:1?a=12&b=2&c=3&d=4&e=5&f=6&g=7&h=8&i=11&j=10"));
  EXPECT_EQ(stripVlessUrlNoise(
                QStringLiteral("vless://id@h:1?pqv=x&a=1&b=2&c=3&d=4&e=5&f=6&g=7&h=8&i=9")),
            QStringLiteral("vless://id@h:1?a=1&b=2&c=3&d=4&e=5&f=6&g=7&h=8&i=9"));
}

TEST(ConfigBuilderLinkText, SplitsLinksByTheUriRules) {
  const auto split =
      splitLink(QStringLiteral("Trojan://a@b:c%20@Host.Example:8443/p/q?k=1&=skip&k=2"
                               "&bare&sp=a+b%2B&x=y=z#frag?not=query"));
  ASSERT_TRUE(split);
  EXPECT_EQ(split->scheme, QStringLiteral("trojan"));
  EXPECT_EQ(split->userInfo, QStringLiteral("a@b:c%20"));
  EXPECT_EQ(split->host, QStringLiteral("host.example"));
  EXPECT_EQ(split->rawHost, QStringLiteral("Host.Example"));
  EXPECT_EQ(split->port, 8443);
  EXPECT_EQ(split->path, QStringLiteral("/p/q"));
  const QList<std::pair<QString, QString>> query{
      {"k", "2"}, {"bare", ""}, {"sp", "a b+"}, {"x", "y=z"}};
  EXPECT_EQ(split->query.items(), query);

  EXPECT_EQ(splitLink(QStringLiteral("ss://h"))->port, 0);
  EXPECT_EQ(splitLink(QStringLiteral("ss://h:"))->port, 0);
  EXPECT_FALSE(splitLink(QStringLiteral("ss://[::1")));
  EXPECT_FALSE(splitLink(QStringLiteral("ss://[zz]:1")));
  EXPECT_FALSE(splitLink(QStringLiteral("ss://[::1]x")));
  EXPECT_FALSE(splitLink(QStringLiteral("ss://[fe80::1%eth0]:1")));
  EXPECT_EQ(splitLink(QStringLiteral("ss://[FE80::1%25eth0]:1"))->host,
            QStringLiteral("fe80::1%25eth0"));
  EXPECT_FALSE(splitLink(QStringLiteral("ss://h:1:2")));
  EXPECT_FALSE(splitLink(QStringLiteral("1ss://h")));
}

TEST(ConfigBuilderLinkText, PercentDecodingRules) {
  EXPECT_EQ(percentDecode(u"a+b%2B%zz%41é", PlusSign::Literal), QStringLiteral("a+b+%zzAé"));
  EXPECT_EQ(percentDecode(u"a+b", PlusSign::Space), QStringLiteral("a b"));
  EXPECT_EQ(percentDecode(u"%E2%82%AC", PlusSign::Literal), QStringLiteral("€"));
  for (const char16_t* notUtf8 : {u"%E2%82", u"%C0%AF", u"%ED%A0%80", u"%FF"}) {
    EXPECT_THROW(percentDecode(notUtf8, PlusSign::Literal), LinkDecodeError);
  }
  EXPECT_THROW(percentDecode(u"%zz", PlusSign::Literal, EscapeRule::Strict), LinkDecodeError);
  EXPECT_THROW(percentDecode(u"é", PlusSign::Literal, EscapeRule::Strict), LinkDecodeError);
}

TEST(ConfigBuilderLinkText, TolerantBase64) {
  const struct {
    const char* text;
    std::optional<QString> decoded;
  } cases[] = {
      {"", std::nullopt},
      {"YQ", QStringLiteral("a")},
      {"YQ=", QStringLiteral("a")},
      {"YQ==", QStringLiteral("a")},
      {"fn5-Pz8_", QStringLiteral("~~~???")},
      {"fn5+Pz8/", QStringLiteral("~~~???")},
      {"Y", std::nullopt},
      {"YQ===", std::nullopt},
      {"Y=Q=", std::nullopt},
      {"YQ*=", std::nullopt},
      {"/w==", std::nullopt},  // the byte 0xFF is not UTF-8
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(tryDecodeBase64(QString::fromLatin1(c.text)), c.decoded);
  }
}

TEST(ConfigBuilderLinkText, WholeNumbers) {
  const struct {
    const char* text;
    std::optional<qint64> value;
  } cases[] = {
      {"42", 42},
      {" \t+07 ", 7},
      {"-12", -12},
      {"0x1F", 31},
      {"-0X10", -16},
      {"9223372036854775807", std::numeric_limits<qint64>::max()},
      {"-9223372036854775808", std::numeric_limits<qint64>::min()},
      {"9223372036854775808", std::nullopt},
      {"0x8000000000000000", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"0x", std::nullopt},
      {"1 2", std::nullopt},
      {"1.0", std::nullopt},
      {"x9", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parseWholeNumber(QString::fromLatin1(c.text)), c.value);
  }
}

TEST(ConfigBuilderLinkText, OutboundTagReplacesEveryOtherCodeUnit) {
  EXPECT_EQ(outboundTag(u"5: Germany, Frankfurt"), QStringLiteral("5__Germany__Frankfurt"));
  EXPECT_EQ(outboundTag(u"Zürich 🇨🇭"), QStringLiteral("Z_rich_____"));
  EXPECT_EQ(outboundTag(u""), QString());
}

// Outbounds are written as text; the engine's files must read as if a JSON library had dumped them.
TEST(ConfigBuilderLinkText, JsonTextEscapesLikeTheJsonLibrary) {
  const QString texts[] = {
      QStringLiteral("plain"),
      QStringLiteral("quote \" and back\\slash / kept"),
      QString::fromUtf16(u"\b\f\n\r\t\u0001\u001f\u007f"),
      QStringLiteral("\u00e9\u20ac\U0001F600"),
      QString::fromUtf16(u"lone \xD800 surrogate"),
      QString(),
  };
  for (const QString& text : texts) {
    SCOPED_TRACE(text.toStdString());
    nlohmann::ordered_json expected;
    expected["k"] = text.toStdString();
    expected["n"] = -42;
    expected["b"] = false;
    expected["a"] = nlohmann::ordered_json::array({text.toStdString(), "x"});
    JsonText written;
    written.beginObject().member("k", text).member("n", qint64(-42)).member("b", false);
    written.key("a").beginArray().text(text).utf8("x").endArray().endObject();
    EXPECT_EQ(written.str(),
              expected.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
  }
}

TEST(ConfigBuilderShareLink, FieldsNoOutboundKeyTakesAreNamed) {
  EXPECT_EQ(leftOutLinkFields(QStringLiteral(
                "vless://id@h.example:443?security=reality&pbk=P&spx=%2F&pinSHA256=abc#x")),
            QStringList({QStringLiteral("pinSHA256"), QStringLiteral("spx")}));
  EXPECT_EQ(leftOutLinkFields(QStringLiteral("wg://k@h.example:51820?public_key=P&keepalive=25")),
            QStringList({QStringLiteral("keepalive")}));
  EXPECT_EQ(leftOutLinkFields(QStringLiteral("trojan://pw@h.example:443?pinSHA256=")),
            QStringList());
}
