// The real engine in TUN mode, with WireGuard and SSH outbounds. The TUN tests run in a copy of
// the test process inside a network namespace of its own, with the servers in a second one joined
// by a veth pair, so nothing they route leaves the two; they need root (or CAP_NET_ADMIN) and
// /dev/net/tun and are skipped without them. The SSH test runs OpenSSH's server on loopback.
#ifdef VELMORIN_REAL_ENGINE

#include "features/config/data/dynamic_config_service.h"
#include "features/connection/data/connection_platform_source.h"
#include "features/connection/engine_connection.h"
#include "servers/local_http_server.h"
#include "support/engine_library.h"
#include "support/netns.h"
#include "support/wait.h"

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <QTcpServer>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace velmorin {
namespace {

using test::await;

using test::netns::haveCommand;
using test::netns::insideOwnNamespace;
using test::netns::output;
using test::netns::runInOwnNamespace;
using test::netns::sh;

/// What `process` printed until it printed `text` or ended.
QByteArray outputUntil(QProcess& process, const char* text) {
  QByteArray out;
  (void)test::waitUntil([&] {
    out += process.readAll();
    return out.contains(text) || process.state() == QProcess::NotRunning;
  });
  return out + process.readAll();
}

/// An HTTP GET of http://address:port/ from this process (so through whatever the routes say);
/// answers the body, or "error: ..." .
QByteArray httpGet(const char* address, int port) {
  sockaddr_storage to{};
  socklen_t toLength = sizeof(sockaddr_in);
  if (QByteArray(address).contains(':')) {
    auto* to6 = reinterpret_cast<sockaddr_in6*>(&to);
    to6->sin6_family = AF_INET6;
    to6->sin6_port = htons(uint16_t(port));
    inet_pton(AF_INET6, address, &to6->sin6_addr);
    toLength = sizeof(sockaddr_in6);
  } else {
    auto* to4 = reinterpret_cast<sockaddr_in*>(&to);
    to4->sin_family = AF_INET;
    to4->sin_port = htons(uint16_t(port));
    inet_pton(AF_INET, address, &to4->sin_addr);
  }
  const int fd = socket(to.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  QByteArray result = "error: connect";
  pollfd p{fd, POLLOUT, 0};
  int error = 0;
  socklen_t length = sizeof error;
  if ((connect(fd, reinterpret_cast<sockaddr*>(&to), toLength) == 0 || errno == EINPROGRESS) &&
      poll(&p, 1, 8000) == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 &&
      error == 0) {
    const QByteArray request = QByteArray("GET / HTTP/1.0\r\nHost: ") + address + "\r\n\r\n";
    (void)::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL);
    QByteArray answer;
    p.events = POLLIN;
    char chunk[4096];
    while (poll(&p, 1, 8000) == 1) {
      const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) break;
      answer.append(chunk, n);
    }
    const qsizetype body = answer.indexOf("\r\n\r\n");
    result = body < 0 ? QByteArray("error: no answer") : answer.mid(body + 4);
  }
  close(fd);
  return result;
}

/// Asks address:53 over UDP for the A record of `name` (with `ipv6`, the AAAA record); answers
/// the first address, or "".
QByteArray dnsLookup(const char* address, const QByteArray& name, bool ipv6 = false) {
  QByteArray query = QByteArray::fromHex("123401000001000000000000");
  for (const QByteArray& label : name.split('.')) query += char(label.size()) + label;
  query += QByteArray::fromHex(ipv6 ? "00001c0001" : "0000010001");
  const int size = ipv6 ? 16 : 4;
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(53);
  inet_pton(AF_INET, address, &to.sin_addr);
  QByteArray result;
  unsigned char answer[1500];
  pollfd p{fd, POLLIN, 0};
  for (int attempt = 0; attempt < 3 && result.isEmpty(); ++attempt) {
    (void)sendto(fd, query.constData(), size_t(query.size()), 0, reinterpret_cast<sockaddr*>(&to),
                 sizeof to);
    if (poll(&p, 1, 3000) != 1) continue;
    const ssize_t n = recv(fd, answer, sizeof answer, 0);
    // The answer's last record is an A (AAAA) record when it ends in type 1 (28), class 1, a TTL,
    // length 4 (16).
    if (n >= query.size() + 12 + size && answer[n - size - 2] == 0 &&
        answer[n - size - 1] == size && answer[n - size - 9] == (ipv6 ? 28 : 1) &&
        answer[n - size - 7] == 1) {
      char text[INET6_ADDRSTRLEN];
      inet_ntop(ipv6 ? AF_INET6 : AF_INET, answer + n - size, text, sizeof text);
      result = text;
    } else if (n > 0) {
      result = "none";  // an answer without such a record
    }
  }
  close(fd);
  return result;
}

constexpr const char* kUuid = "6f1c4e0a-5d2b-4f7e-9a3c-2b8d7e1f0a45";
constexpr const char* kClient = "10.99.0.1";     // the client's end of the veth pair
constexpr const char* kServer = "10.99.0.2";     // the server's end: proxies and the DNS server
constexpr const char* kTarget = "10.100.0.2";    // reachable from the server namespace only
constexpr const char* kTarget6 = "fd99:100::2";  // the same, IPv6
constexpr const char *kClient6 = "fd99:99::1", *kServer6 = "fd99:99::2";  // the veth pair, IPv6
constexpr const char* kWireguardClient = "10.200.0.2";
constexpr int kHttpPort = 8080, kHttp6Port = 8081, kVlessPort = 10443, kWireguardPort = 51820;

/// The server namespace: v2ray (VLESS, and a DNS server that knows "target.test"), an HTTP
/// server that answers with the caller's address, and wireguard-go.
class TunServerNamespace {
 public:
  QString start() {
    if (!dir_.isValid()) return QStringLiteral("no temporary folder");
    const QString ns = name_;
    const QString in = QStringLiteral("ip netns exec %1 ").arg(ns);
    test::netns::removeStaleNamespaces("velmorin-tun-test-");
    const QStringList setup = {
        QStringLiteral("ip netns add %1").arg(ns),
        QStringLiteral("ip link set lo up"),
        QStringLiteral("ip link add vc0 type veth peer name vs0 netns %1").arg(ns),
        QStringLiteral("ip addr add %1/24 dev vc0 && ip link set vc0 up")
            .arg(QLatin1String(kClient)),
        QStringLiteral("ip -n %1 link set lo up && ip -n %1 addr add %2/32 dev lo")
            .arg(ns, QLatin1String(kTarget)),
        QStringLiteral("ip -n %1 addr add %2/128 dev lo").arg(ns, QLatin1String(kTarget6)),
        QStringLiteral("ip addr add %1/64 dev vc0 nodad").arg(QLatin1String(kClient6)),
        QStringLiteral("ip -n %1 addr add %2/64 dev vs0 nodad").arg(ns, QLatin1String(kServer6)),
        QStringLiteral("ip -n %1 addr add %2/24 dev vs0 && ip -n %1 link set vs0 up")
            .arg(ns, QLatin1String(kServer)),
    };
    for (const QString& command : setup) {
      QByteArray out;
      if (sh(command, &out) != 0) return command + QStringLiteral(": ") + QString::fromUtf8(out);
    }
    const QString dir = dir_.path();
    QFile config(dir + QStringLiteral("/v2ray.json"));
    config.open(QIODevice::WriteOnly);
    config.write(QStringLiteral(R"({
      "log": {"loglevel": "warning"},
      "dns": {"hosts": {"target.test": "%1", "target6.test": "fd99:100::2"}, "servers": ["localhost"]},
      "inbounds": [
        {"listen": "%2", "port": %3, "protocol": "vless",
         "settings": {"clients": [{"id": "%4"}], "decryption": "none"}},
        {"tag": "dns-in", "listen": "%2", "port": 53, "protocol": "dokodemo-door",
         "settings": {"address": "127.0.0.1", "port": 53, "network": "udp"}}],
      "outbounds": [{"protocol": "freedom"}, {"tag": "dns-out", "protocol": "dns"}],
      "routing": {"rules": [{"type": "field", "inboundTag": ["dns-in"], "outboundTag": "dns-out"}]}
    })")
                     .arg(QLatin1String(kTarget), QLatin1String(kServer))
                     .arg(kVlessPort)
                     .arg(QLatin1String(kUuid))
                     .toUtf8());
    config.close();
    // The page answers with the address it was asked from, on IPv4 and (another port) IPv6.
    const QString page =
        QStringLiteral(
            "import http.server as h, socket, threading\n"
            "class P(h.BaseHTTPRequestHandler):\n"
            "  def do_GET(self):\n"
            "    b = self.client_address[0].encode()\n"
            "    self.send_response(200); self.send_header('Content-Length', str(len(b))); "
            "self.end_headers(); self.wfile.write(b)\n"
            "  def log_message(self, *a): pass\n"
            "class S6(h.ThreadingHTTPServer):\n"
            "  address_family = socket.AF_INET6\n"
            "threading.Thread(target=S6(('::', %2), P).serve_forever, daemon=True).start()\n"
            "h.ThreadingHTTPServer(('0.0.0.0', %1), P).serve_forever()\n")
            .arg(kHttpPort)
            .arg(kHttp6Port);
    startIn(v2ray_, QStringLiteral("v2ray"), {QStringLiteral("-config"), config.fileName()});
    startIn(page_, QStringLiteral("python3"), {QStringLiteral("-c"), page});
    // WireGuard: wireguard-go's device in the server namespace, configured by wg.
    serverKey_ = output(QStringLiteral("wg genkey")).trimmed();
    clientKey_ = output(QStringLiteral("wg genkey")).trimmed();
    QFile key(dir + QStringLiteral("/server.key"));
    key.open(QIODevice::WriteOnly);
    key.write(serverKey_ + '\n');
    key.close();
    wireguard_.setProcessEnvironment([] {
      auto env = QProcessEnvironment::systemEnvironment();
      env.insert(QStringLiteral("WG_I_PREFER_BUGGY_USERSPACE_TO_POLISHED_KMOD"),
                 QStringLiteral("1"));
      return env;
    }());
    startIn(wireguard_, QStringLiteral("wireguard-go"), {QStringLiteral("-f"), device_});
    const bool deviceUp = test::waitUntil([&] {
      return sh(in + QStringLiteral("ip link show %1 >/dev/null 2>&1").arg(device_)) == 0;
    });
    if (!deviceUp) return QStringLiteral("wireguard-go did not create its device");
    const QStringList wireguard = {
        in + QStringLiteral("wg set %5 private-key %1 listen-port %2 peer %3 allowed-ips %4/32")
                 .arg(key.fileName())
                 .arg(kWireguardPort)
                 .arg(QString::fromLatin1(publicKey(clientKey_)), QLatin1String(kWireguardClient),
                      device_),
        in + QStringLiteral("ip addr add 10.200.0.1/24 dev %1").arg(device_),
        in + QStringLiteral("ip link set %1 up").arg(device_),
    };
    for (const QString& command : wireguard) {
      QByteArray out;
      if (sh(command, &out) != 0) return command + QStringLiteral(": ") + QString::fromUtf8(out);
    }
    const bool listening = test::waitUntil([&] {
      const QByteArray sockets = output(in + QStringLiteral("ss -lntu"));
      return sockets.contains(QByteArray(kServer) + ':' + QByteArray::number(kVlessPort)) &&
             sockets.contains(QByteArray(kServer) + ":53") &&
             sockets.contains(":" + QByteArray::number(kHttpPort)) &&
             sockets.contains(":" + QByteArray::number(kHttp6Port));
    });
    return listening ? QString()
                     : QStringLiteral("the servers did not come up: ") +
                           QString::fromUtf8(v2ray_.readAll());
  }

  ~TunServerNamespace() {
    for (QProcess* p : {&v2ray_, &page_, &wireguard_}) {
      p->terminate();
      if (!p->waitForFinished(3000)) p->kill();
      p->waitForFinished(3000);
    }
    sh(QStringLiteral("ip netns del %1 2>/dev/null").arg(name_));
  }

  static QByteArray publicKey(const QByteArray& privateKey) {
    return output(QStringLiteral("echo %1 | wg pubkey").arg(QString::fromLatin1(privateKey)))
        .trimmed();
  }

  QString vlessLink() const {
    return QStringLiteral("vless://%1@%2:%3?security=none&type=tcp#V")
        .arg(QLatin1String(kUuid), QLatin1String(kServer))
        .arg(kVlessPort);
  }
  QString wireguardLink() const {
    // One arg() call: the percent escapes of the keys must not be read as place markers.
    return QStringLiteral("wg://%1@%2:%3?public_key=%4&address=%5/32&mtu=1380#W")
        .arg(QString::fromLatin1(QUrl::toPercentEncoding(QString::fromLatin1(clientKey_))),
             QLatin1String(kServer), QString::number(kWireguardPort),
             QString::fromLatin1(
                 QUrl::toPercentEncoding(QString::fromLatin1(publicKey(serverKey_)))),
             QLatin1String(kWireguardClient));
  }

 private:
  void startIn(QProcess& process, const QString& program, const QStringList& arguments) {
    test::netns::startIn(process, name_, program, arguments);
  }

  QString name_ = QStringLiteral("velmorin-tun-test-%1").arg(getpid());
  // wireguard-go's control socket (/var/run/wireguard/<device>.sock) is shared by every namespace,
  // so two runs of the suite on one machine need devices of different names.
  QString device_ = QStringLiteral("wgs%1").arg(getpid());
  QTemporaryDir dir_;
  QProcess v2ray_, page_, wireguard_;
  QByteArray serverKey_, clientKey_;
};

/// The client's configuration for one server with the share link `link`.
QString configFor(const QString& link) {
  const ServerEntity server(QStringLiteral("1"), QStringLiteral("Land"), QStringLiteral("City"),
                            link);
  return DynamicConfigService().generateConfig({server}, server, QStringLiteral("Auto"));
}

class TunEngine : public ::testing::Test, public test::EngineConnection {
 protected:
  static void SetUpTestSuite() {
    skipReason = test::netns::unavailable(
        "TUN tests", {"unshare", "ip", "wg", "wireguard-go", "v2ray", "python3"});
    if (!skipReason.isEmpty() || !insideOwnNamespace()) return;
    servers = new TunServerNamespace;
    serverError = servers->start();
  }
  static void TearDownTestSuite() {
    delete servers;
    servers = nullptr;
  }

  void SetUp() override {
    if (!skipReason.isEmpty()) GTEST_SKIP() << skipReason.toStdString();
    if (!insideOwnNamespace()) return;  // the test body hands over to a copy that is
    ASSERT_TRUE(serverError.isEmpty()) << serverError.toStdString();
    openEngine(testing::shippedEnginePath());
    options.region = QStringLiteral("other");
    options.logLevel = LogLevel::debug;
    options.blockAds = false;
    options.bypassLan = false;
    options.enableTun = true;
    options.strictRoute = true;
    options.mixedPort = 12334;
    options.localDnsPort = 16450;
    options.remoteDnsAddress = QStringLiteral("udp://%1").arg(QLatin1String(kServer));
    options.directDnsAddress = options.remoteDnsAddress;
    SingboxRule bypass;
    bypass.ip = QStringLiteral("%1/32").arg(QLatin1String(kServer));
    bypass.outbound = RuleOutbound::bypass;
    options.rules = {bypass};
    // The connection's own privilege check decides, as it does for the user.
    buildRepository(std::make_shared<ConnectionPlatformSourceImpl>());
  }
  void TearDown() override { closeEngine(); }

  /// The policy rules and routes of the TUN mode in this namespace.
  static QByteArray ourRoutes() {
    return output(
        QStringLiteral("ip rule; ip -6 rule; ip route show table 2022; ip -6 route show table "
                       "2022; ip link show velmorin-tun"));
  }

  static inline QString skipReason;
  static inline TunServerNamespace* servers = nullptr;
  static inline QString serverError;
};

TEST_F(TunEngine, CarriesTrafficThroughTheProxyAnswersDnsBypassesAndCleansUp) {
  if (!insideOwnNamespace()) return runInOwnNamespace();
  // Without the tunnel the target cannot be reached from here at all.
  ASSERT_TRUE(httpGet(kTarget, kHttpPort).startsWith("error"))
      << "the client reaches the target directly";

  struct Case {
    const char* name;
    QString link;
    const char* proxiedFrom;  // the address the target sees through the proxy
  };
  const Case cases[] = {{"VLESS", servers->vlessLink(), kTarget},
                        {"WireGuard", servers->wireguardLink(), kWireguardClient}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Leftovers of a run that ended without stopping: the rules stay when the process dies.
    ASSERT_EQ(sh(QStringLiteral("ip rule add priority 9000 fwmark 2022 lookup main && ip rule add "
                                "priority 9001 lookup 2022")),
              0);

    ASSERT_TRUE(connect(configFor(c.link))) << boxLog().toStdString();
    const QByteArray routes = ourRoutes();
    EXPECT_EQ(routes.count("lookup 2022"), 2) << routes.toStdString();  // IPv4, and IPv6 (strict)
    EXPECT_TRUE(routes.contains("default dev velmorin-tun")) << routes.toStdString();

    EXPECT_EQ(httpGet(kTarget, kHttpPort), QByteArray(c.proxiedFrom)) << boxLog().toStdString();
    EXPECT_EQ(httpGet(kServer, kHttpPort), QByteArray(kClient))
        << "the bypassed address goes direct";
    // No DNS server listens at this address: the engine answers, from its DNS server.
    EXPECT_EQ(dnsLookup("10.100.0.53", "target.test"), QByteArray(kTarget))
        << boxLog().toStdString();

    ASSERT_TRUE(disconnect());
    const QByteArray after = ourRoutes();
    EXPECT_FALSE(after.contains("2022")) << after.toStdString();
    EXPECT_TRUE(after.contains("does not exist")) << after.toStdString();
    EXPECT_TRUE(httpGet(kTarget, kHttpPort).startsWith("error"));
  }
}

TEST_F(TunEngine, CarriesIpv6AsTheOptionAsksAndLeavesRepliesOfLocalServicesAlone) {
  if (!insideOwnNamespace()) return runInOwnNamespace();
  ASSERT_TRUE(httpGet(kTarget6, kHttp6Port).startsWith("error"))
      << "the client reaches the target directly";
  // A service of this machine: it greets whoever connects.
  QProcess service;
  service.setProcessChannelMode(QProcess::MergedChannels);
  service.start(QStringLiteral("python3"),
                {QStringLiteral("-c"),
                 QStringLiteral("import socket\n"
                                "s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, "
                                "socket.SO_REUSEADDR, 1); s.bind(('0.0.0.0', 7070)); s.listen()\n"
                                "print('listening', flush=True)\n"
                                "while True:\n"
                                "  c, _ = s.accept(); c.sendall(b'served here'); c.close()\n")});
  const QByteArray serviceOutput = outputUntil(service, "listening");
  ASSERT_TRUE(serviceOutput.contains("listening")) << serviceOutput.toStdString();
  const QString visit =
      QStringLiteral(
          "ip netns exec velmorin-tun-test-%1 python3 -c \"import socket; "
          "print(socket.create_connection(('%2', 7070), timeout=5).recv(64).decode())\"")
          .arg(getpid())
          .arg(QLatin1String(kClient));
  ASSERT_EQ(output(visit).trimmed().toStdString(), "served here");

  struct Case {
    IPv6Mode mode;
    const char* target6;  // what an IPv6 request to the target gets
    const char* aaaa;     // the engine's answer to an AAAA query
    const char* server6;  // what an IPv6 request past the tunnel to the server namespace gets
  };
  // Without IPv6 in the tunnel strict routing refuses IPv6, also where this machine has an
  // address of the destination's network.
  for (const Case& c : {Case{IPv6Mode::enable, kTarget6, kTarget6, kServer6},
                        Case{IPv6Mode::disable, "error", "none", "error"}}) {
    SCOPED_TRACE(int(c.mode));
    options.ipv6Mode = c.mode;
    ASSERT_TRUE(connect(configFor(servers->vlessLink()))) << boxLog().toStdString();
    const QByteArray routes = ourRoutes();
    EXPECT_TRUE(httpGet(kTarget6, kHttp6Port).startsWith(c.target6))
        << routes.toStdString() << boxLog().toStdString();
    EXPECT_EQ(httpGet(kTarget, kHttpPort), QByteArray(kTarget));
    EXPECT_TRUE(httpGet(kServer6, kHttp6Port).startsWith(c.server6)) << routes.toStdString();
    EXPECT_EQ(dnsLookup("10.100.0.53", "target6.test", true), QByteArray(c.aaaa))
        << boxLog().toStdString();
    EXPECT_EQ(dnsLookup("10.100.0.53", "target.test"), QByteArray(kTarget));
    EXPECT_EQ(output(visit).trimmed().toStdString(), "served here") << routes.toStdString();
    ASSERT_TRUE(disconnect());
    const QByteArray after = ourRoutes();
    EXPECT_FALSE(after.contains("2022")) << after.toStdString();
    EXPECT_FALSE(after.contains(QByteArray("from ") + kClient)) << after.toStdString();
  }
  service.kill();
  service.waitForFinished();
}

/// How many connections the server's access log says it opened to `target`.
int acceptedTowards(const QString& accessLog, const QByteArray& target) {
  QFile log(accessLog);
  if (!log.open(QIODevice::ReadOnly)) return 0;
  return int(log.readAll().count("accepted tcp:" + target));
}

TEST_F(TunEngine, ALocalProxyServerAnswersOneRequestWithOneUpstreamConnection) {
  if (!insideOwnNamespace()) return runInOwnNamespace(110000, true);
  // This copy's own hosts file: a name of this machine other than "localhost".
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QFile hosts(dir.filePath(QStringLiteral("hosts")));
  ASSERT_TRUE(hosts.open(QIODevice::WriteOnly));
  hosts.write("127.0.0.1 localhost\n127.0.0.2 proxy.velmorin.test\n");
  hosts.close();
  ASSERT_EQ(sh(QStringLiteral("mount --bind %1 /etc/hosts").arg(hosts.fileName())), 0);

  // The page at another address of the server namespace's end of the pair (the DNS server's
  // address goes past the tunnel anyway).
  const char* page = "10.99.0.3";
  ASSERT_EQ(sh(QStringLiteral("ip -n velmorin-tun-test-%1 addr add %2/24 dev vs0")
                   .arg(getpid())
                   .arg(QLatin1String(page))),
            0);
  const QByteArray target = QByteArray(page) + ':' + QByteArray::number(kHttpPort);

  // Proxy servers on this machine; their own connections go out as any program's do, and
  // ss-server cannot mark its sockets as the client's own.
  struct Case {
    const char* name;
    const char* listen;
    const char* host;  // the address the share link names
    int port;
    bool shadowsocks;
  };
  const Case cases[] = {
      {"v2ray on a loopback address", "127.0.0.1", "127.0.0.1", 10445, false},
      {"ss-server", "127.0.0.1", "127.0.0.1", 10446, true},
      {"v2ray by a name of the hosts file", "127.0.0.2", "proxy.velmorin.test", 10447, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.shadowsocks && !haveCommand("ss-server")) {
      std::printf("ss-server is not installed: the case \"%s\" is left out\n", c.name);
      continue;
    }
    const QString accessLog = dir.filePath(QStringLiteral("access-%1.log").arg(c.port));
    QProcess server;
    server.setProcessChannelMode(QProcess::MergedChannels);
    QString link;
    if (c.shadowsocks) {
      const QByteArray password = "local-sample-password";
      server.start(QStringLiteral("ss-server"),
                   {QStringLiteral("-s"), QLatin1String(c.listen), QStringLiteral("-p"),
                    QString::number(c.port), QStringLiteral("-k"), QString::fromLatin1(password),
                    QStringLiteral("-m"), QStringLiteral("aes-256-gcm")});
      link = QStringLiteral("ss://%1@%2:%3#L")
                 .arg(QString::fromLatin1(("aes-256-gcm:" + password)
                                              .toBase64(QByteArray::Base64UrlEncoding |
                                                        QByteArray::OmitTrailingEquals)),
                      QLatin1String(c.host), QString::number(c.port));
    } else {
      QFile config(dir.filePath(QStringLiteral("local-%1.json").arg(c.port)));
      ASSERT_TRUE(config.open(QIODevice::WriteOnly));
      config.write(QStringLiteral(R"({"log": {"loglevel": "warning", "access": "%1"},
          "inbounds": [{"listen": "%2", "port": %3, "protocol": "vless",
                        "settings": {"clients": [{"id": "%4"}], "decryption": "none"}}],
          "outbounds": [{"protocol": "freedom"}]})")
                       .arg(accessLog, QLatin1String(c.listen), QString::number(c.port),
                            QLatin1String(kUuid))
                       .toUtf8());
      config.close();
      server.start(QStringLiteral("v2ray"), {QStringLiteral("-config"), config.fileName()});
      link = QStringLiteral("vless://%1@%2:%3?security=none&type=tcp#L")
                 .arg(QLatin1String(kUuid), QLatin1String(c.host), QString::number(c.port));
    }
    const QByteArray listening = QByteArray(c.listen) + ':' + QByteArray::number(c.port);
    ASSERT_TRUE(test::waitUntil([&] {
      return output(QStringLiteral("ss -lnt")).contains(listening);
    })) << server.readAll().toStdString();

    ASSERT_TRUE(connect(configFor(link))) << boxLog().toStdString();
    // The local server's connection reaches the page past the tunnel, from this end of the
    // pair; one that came back into the tunnel would go round through the server without end.
    EXPECT_EQ(httpGet(page, kHttpPort), QByteArray(kClient))
        << boxLog().toStdString() << server.readAll().toStdString();
    if (!c.shadowsocks) {
      ASSERT_TRUE(test::waitUntil([&] { return acceptedTowards(accessLog, target) > 0; }))
          << boxLog().toStdString() << server.readAll().toStdString();
      EXPECT_EQ(acceptedTowards(accessLog, target), 1)
          << "the server's own connection came back through it";
    }
    ASSERT_TRUE(disconnect());
    server.terminate();
    server.waitForFinished();
  }
}

/// A TCP connection from this process to address:port; -1 when it cannot be made.
int openConnection(const char* address, int port) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(uint16_t(port));
  inet_pton(AF_INET, address, &to.sin_addr);
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) return fd;
  if (fd >= 0) close(fd);
  return -1;
}

/// Whether the peer has ended `fd` (waits up to `timeoutMs` for it).
bool endedByPeer(int fd, int timeoutMs) {
  pollfd p{fd, POLLIN, 0};
  char byte = 0;
  return poll(&p, 1, timeoutMs) == 1 && recv(fd, &byte, 1, MSG_PEEK) <= 0;
}

TEST_F(TunEngine, HoldsNoMoreConnectionsThanItsBound) {
  if (!insideOwnNamespace()) return runInOwnNamespace();
  qputenv("VELMORIN_ENGINE_CONNECTION_LIMIT", "4");
  ASSERT_TRUE(connect(configFor(servers->vlessLink()))) << boxLog().toStdString();
  // The page waits for a request on each: the engine holds them all.
  std::vector<int> held;
  for (int i = 0; i < 4; ++i) held.push_back(openConnection(kTarget, kHttpPort));
  for (int fd : held) ASSERT_GE(fd, 0);
  // The tunnel takes connections in parallel: the bound counts the four only once each went on.
  const QByteArray tunnelled =
      QByteArray("tunneling request to tcp:") + kTarget + ':' + QByteArray::number(kHttpPort);
  ASSERT_TRUE(test::waitUntil([&] { return boxLog().count(tunnelled) >= 4; }))
      << boxLog().toStdString();
  // One beyond the bound is ended at once; the held ones stay and still carry traffic.
  const int beyond = openConnection(kTarget, kHttpPort);
  EXPECT_TRUE(beyond < 0 || endedByPeer(beyond, 10000)) << boxLog().toStdString();
  if (beyond >= 0) close(beyond);
  EXPECT_FALSE(endedByPeer(held[0], 0));
  const QByteArray request = QByteArray("GET / HTTP/1.0\r\nHost: ") + kTarget + "\r\n\r\n";
  ASSERT_EQ(::send(held[0], request.constData(), size_t(request.size()), MSG_NOSIGNAL),
            request.size());
  char answer[512] = {};
  pollfd p{held[0], POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 10000), 1);
  const ssize_t got = recv(held[0], answer, sizeof answer - 1, 0);
  EXPECT_TRUE(QByteArray(answer, int(std::max<ssize_t>(got, 0))).startsWith("HTTP/1.0 200"))
      << got << boxLog().toStdString();
  EXPECT_TRUE(boxLog().contains("new ones are refused")) << boxLog().toStdString();
  // Once some end, new ones are served again.
  for (int fd : held) close(fd);
  EXPECT_TRUE(test::waitUntil([] { return httpGet(kTarget, kHttpPort) == QByteArray(kTarget); }))
      << boxLog().toStdString();
  ASSERT_TRUE(disconnect());
  qunsetenv("VELMORIN_ENGINE_CONNECTION_LIMIT");
}

constexpr const char* kHoldVariable = "VELMORIN_TUN_TEST_HOLD";

/// A run of the client in TUN mode for the test below to kill: it runs only when that test starts
/// it (in its namespace) and holds the tunnel until killed.
class TunEngineHolder : public ::testing::Test, public test::EngineConnection {};

TEST_F(TunEngineHolder, HoldsTheTunnelUntilKilled) {
  if (qgetenv(kHoldVariable) != "1" || !insideOwnNamespace())
    GTEST_SKIP() << "run by TunEngine.AKilledRunsRulesGoAndIpv6ComesBack";
  openEngine(testing::shippedEnginePath());
  options.region = QStringLiteral("other");
  options.enableTun = true;
  options.strictRoute = true;
  options.bypassLan = false;
  options.mixedPort = 12334;
  options.localDnsPort = 16450;
  buildRepository(std::make_shared<ConnectionPlatformSourceImpl>());
  const QString link = QStringLiteral("vless://%1@%2:%3?security=none&type=tcp#V")
                           .arg(QLatin1String(kUuid), QLatin1String(kServer))
                           .arg(kVlessPort);
  ASSERT_TRUE(connect(configFor(link))) << boxLog().toStdString();
  std::puts("holding the tunnel");
  std::fflush(stdout);
  char end = 0;
  (void)::read(STDIN_FILENO, &end, 1);  // until killed, or the test that started it ends
}

/// The processes other than `pid` that run the same command line as `pid`: the copies it forked.
std::vector<pid_t> forkedCopiesOf(pid_t pid) {
  const auto commandLine = [](const QString& id) {
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(id));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  };
  const QByteArray own = commandLine(QString::number(pid));
  std::vector<pid_t> copies;
  for (const QString& id : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
    bool number = false;
    const pid_t other = pid_t(id.toInt(&number));
    if (number && other != pid && !own.isEmpty() && commandLine(id) == own) copies.push_back(other);
  }
  return copies;
}

/// Whether `pid` runs (a process that ended but was not waited for does not).
bool alive(pid_t pid) {
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) return false;
  const QByteArray text = stat.readAll();
  const qsizetype end = text.lastIndexOf(')');
  return end >= 0 && text.mid(end + 2, 1) != "Z";
}

// A run that is killed takes its rules and routes with it: its watchdog removes them as its
// process ends. Should the watchdog be killed as well, the first engine call of the next run (a
// stop with nothing running) removes what was left.
TEST_F(TunEngine, AKilledRunsRulesGoAndIpv6ComesBack) {
  if (!insideOwnNamespace()) return runInOwnNamespace();
  ASSERT_EQ(httpGet(kServer6, kHttp6Port), QByteArray(kClient6));
  for (const bool watchdogKilled : {false, true}) {
    SCOPED_TRACE(watchdogKilled ? "the watchdog killed too" : "the run killed");
    QProcess holder;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QLatin1String(kHoldVariable), QStringLiteral("1"));
    holder.setProcessEnvironment(env);
    holder.setProcessChannelMode(QProcess::MergedChannels);
    holder.start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--gtest_filter=TunEngineHolder.HoldsTheTunnelUntilKilled")});
    const QByteArray held = outputUntil(holder, "holding the tunnel");
    ASSERT_TRUE(held.contains("holding the tunnel")) << held.toStdString();
    EXPECT_EQ(ourRoutes().count("lookup 2022"), 2);
    const std::vector<pid_t> watchdogs = forkedCopiesOf(pid_t(holder.processId()));
    EXPECT_EQ(watchdogs.size(), 1u) << "one watchdog";
    if (watchdogKilled) {
      for (const pid_t watchdog : watchdogs) ::kill(watchdog, SIGKILL);
    }
    ::kill(pid_t(holder.processId()), SIGKILL);
    ASSERT_TRUE(holder.waitForFinished(10000));

    if (watchdogKilled) {
      const QByteArray left = ourRoutes();
      EXPECT_EQ(left.count("lookup 2022"), 2) << left.toStdString();
      EXPECT_TRUE(httpGet(kServer6, kHttp6Port).startsWith("error"))
          << "the killed run's rules refuse IPv6";
      ASSERT_TRUE(await(engine->stop().run()).isRight());
    }
    QByteArray after;
    EXPECT_TRUE(test::waitUntil([&] {
      after = ourRoutes();
      return !after.contains("2022");
    })) << after.toStdString();
    EXPECT_EQ(httpGet(kServer6, kHttp6Port), QByteArray(kClient6));
    EXPECT_TRUE(test::waitUntil([&] {
      return std::none_of(watchdogs.begin(), watchdogs.end(), alive);
    })) << "the watchdog ended";
  }
}

/// OpenSSH's server on 127.0.0.1 with a host key and a client key made for the run.
class SshServer {
 public:
  QString start() {
    if (access("/usr/sbin/sshd", X_OK) != 0 || !haveCommand("ssh-keygen"))
      return QStringLiteral("OpenSSH's server is not installed");
    const QString dir = dir_.path();
    for (const char* key : {"host", "client", "other"}) {
      if (sh(QStringLiteral("ssh-keygen -q -t ed25519 -N '' -f %1/%2")
                 .arg(dir, QLatin1String(key))) != 0)
        return QStringLiteral("ssh-keygen failed");
    }
    QFile::copy(dir + QStringLiteral("/client.pub"), dir + QStringLiteral("/authorized_keys"));
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    port = probe.serverPort();
    probe.close();
    QFile config(dir + QStringLiteral("/sshd_config"));
    config.open(QIODevice::WriteOnly);
    config.write(
        QStringLiteral("Port %1\nListenAddress 127.0.0.1\nHostKey %2/host\nAuthorizedKeysFile "
                       "%2/authorized_keys\n"
                       "PidFile none\nUsePAM no\nStrictModes no\nPasswordAuthentication no\n"
                       "KbdInteractiveAuthentication no\nPermitRootLogin "
                       "prohibit-password\nAllowTcpForwarding yes\n")
            .arg(port)
            .arg(dir)
            .toUtf8());
    config.close();
    // As root the server wants its privilege-separation folder.
    if (geteuid() == 0) mkdir("/run/sshd", 0755);
    server_.setProcessChannelMode(QProcess::MergedChannels);
    server_.start(QStringLiteral("/usr/sbin/sshd"), {QStringLiteral("-D"), QStringLiteral("-e"),
                                                     QStringLiteral("-f"), config.fileName()});
    const bool up = test::waitUntil([&] {
      QTcpSocket socket;
      socket.connectToHost(QHostAddress::LocalHost, port);
      return socket.waitForConnected(200);
    });
    return up ? QString()
              : QStringLiteral("sshd did not start: ") + QString::fromUtf8(server_.readAll());
  }
  ~SshServer() {
    server_.terminate();
    if (!server_.waitForFinished(3000)) server_.kill();
  }

  /// A link for the current user with the client key; the host key given is `hostKeyFile`'s.
  QString link(const char* hostKeyFile) const {
    const QString dir = dir_.path();
    const auto read = [&](const QString& name) {
      QFile f(dir + QLatin1Char('/') + name);
      f.open(QIODevice::ReadOnly);
      return QString::fromLatin1(
          QUrl::toPercentEncoding(QString::fromLatin1(f.readAll().trimmed())));
    };
    const QString user = QString::fromLocal8Bit(output(QStringLiteral("id -un")).trimmed());
    return QStringLiteral("ssh://%1@127.0.0.1:%2?private_key=%3&host_key=%4#S")
        .arg(user, QString::number(port), read(QStringLiteral("client")),
             read(QLatin1String(hostKeyFile)));
  }

  quint16 port = 0;
  QByteArray log() { return server_.readAll(); }

 private:
  QTemporaryDir dir_;
  QProcess server_;
};

TEST_F(TunEngine, ALocalSshServerForwardsPastTheTunnelFromItsChildProcess) {
  if (!insideOwnNamespace()) return runInOwnNamespace();
  // OpenSSH's server forwards from a process it forks per client, not from its listener.
  SshServer ssh;
  const QString error = ssh.start();
  if (error.startsWith(QStringLiteral("OpenSSH"))) GTEST_SKIP() << error.toStdString();
  ASSERT_TRUE(error.isEmpty()) << error.toStdString();
  const char* page = "10.99.0.3";
  ASSERT_EQ(sh(QStringLiteral("ip -n velmorin-tun-test-%1 addr add %2/24 dev vs0")
                   .arg(getpid())
                   .arg(QLatin1String(page))),
            0);
  ASSERT_TRUE(connect(configFor(ssh.link("host.pub")))) << boxLog().toStdString();
  EXPECT_EQ(httpGet(page, kHttpPort), QByteArray(kClient))
      << boxLog().toStdString() << ssh.log().toStdString();
  ASSERT_TRUE(disconnect());
}

class TunEngineSsh : public ::testing::Test, public test::EngineConnection {
 protected:
  void SetUp() override {
    const QString error = ssh.start();
    if (error.startsWith(QStringLiteral("OpenSSH"))) GTEST_SKIP() << error.toStdString();
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    openEngine(testing::shippedEnginePath());
    options.region = QStringLiteral("other");
    options.logLevel = LogLevel::info;
    options.blockAds = false;
    options.bypassLan = false;  // the page is on loopback and must go through the SSH server
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    options.mixedPort = probe.serverPort();
    probe.close();
    buildRepository(std::make_shared<test::FakePlatform>(true));
  }
  void TearDown() override { closeEngine(); }

  QByteArray fetchThrough(const QString& link) {
    if (!connect(configFor(link))) return "error: not connected";
    QNetworkAccessManager manager;
    manager.setProxy(
        QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), options.mixedPort));
    QNetworkReply* reply = manager.get(QNetworkRequest(QUrl(page.url(QStringLiteral("/page")))));
    (void)test::waitUntil([&] { return reply->isFinished(); });
    const QByteArray body = reply->error() == QNetworkReply::NoError
                                ? reply->readAll()
                                : "error: " + reply->errorString().toUtf8();
    reply->deleteLater();
    (void)await(repository->disconnect().run());
    return body;
  }

  SshServer ssh;
  testing::LocalHttpServer page{[](const testing::LocalHttpServer::Request&) {
    return testing::LocalHttpServer::Reply{200, QByteArrayLiteral("over ssh")};
  }};
};

TEST_F(TunEngineSsh, CarriesTrafficThroughOpenSshAndRefusesAnUnknownHostKey) {
  EXPECT_EQ(fetchThrough(ssh.link("host.pub")), QByteArray("over ssh"))
      << boxLog().toStdString() << ssh.log().toStdString();
  EXPECT_TRUE(fetchThrough(ssh.link("other.pub")).startsWith("error"));
  EXPECT_TRUE(boxLog().contains("host key")) << boxLog().toStdString();
}

}  // namespace
}  // namespace velmorin

#endif  // VELMORIN_REAL_ENGINE
