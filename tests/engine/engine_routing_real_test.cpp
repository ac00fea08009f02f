// Routing as the user set it, on the real engine: the "Always via VPN" and "Always direct" entries
// before the engine's own ads, LAN and region rules; address entries that hold when the engine
// sees the HTTP name too; LAN devices by name; direct connections looked up through the direct
// DNS server in the order the options ask; the TLS tricks on VLESS with Vision, and the options
// the engine leaves out saying so. The namespace tests run each in a copy of the test process in
// a network namespace of its own (with its own hosts file), the page and the proxy server in a
// second one (engine/server_namespace.h); they need root and /dev/net/tun and are skipped
// without them.
#ifdef VELMORIN_REAL_ENGINE

#include "engine/carried_rule_sets.h"
#include "engine/real_engine_fixture.h"
#include "engine/server_namespace.h"
#include "features/config/data/dynamic_config_service.h"
#include "features/config_option/data/config_options.h"
#include "features/connection/data/connection_platform_source.h"
#include "features/connection/engine_connection.h"
#include "servers/tcp_relay.h"
#include "support/engine_library.h"
#include "support/netns.h"
#include "support/wait.h"

#include <nlohmann/json.hpp>

#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QTemporaryDir>

#include <unistd.h>

#include <gtest/gtest.h>

namespace velmorin {
namespace {

using test::ServerNamespace;
using test::netns::insideOwnNamespace;
using test::netns::runInOwnNamespace;
using test::netns::sh;

constexpr int kMixedPort = 12334;

/// The /24 network around an IPv4 address, in CIDR form.
QString network24(const QString& address) {
  return QHostAddress(QHostAddress(address).toIPv4Address() & 0xffffff00u).toString() +
         QStringLiteral("/24");
}

/// Where a request must go: through the proxy server or directly.
enum class Went { vpn, direct };

/// One row of the table: the host the request names (resolved by the hosts file), its address,
/// and where it must go.
struct Row {
  const char* name;
  QString host;
  QString address;
  Went went;
};

/// The addresses and names of the table: an address of a region other than the user's (`cn`,
/// `ir`) stands for any public one, the user's region is `ru`.
struct Plan {
  QString direct = test::addressIn("geoip-cn", 1);  // "Always direct" by address
  QString ad = test::addressIn("geoip-cn", 2);      // where the ad name points
  QString inSubnet = test::addressIn("geoip-ir", 1);
  QString viaVpn = QStringLiteral("10.99.1.2");  // "Always via VPN", though private
  QString lan = QStringLiteral("192.168.77.2");
  QString region = test::addressIn("geoip-ru", 1);      // "Always via VPN" by address
  QString regionName = test::addressIn("geoip-ru", 2);  // "Always via VPN" by name
  QString remoteDns = QStringLiteral("10.99.6.53");     // the remote DNS server, past the proxy
  QString adHost = QString::fromStdString(
      test::carriedSource("geosite-category-ads-all")["rules"][0]["domain_suffix"][0]);

  QMap<QString, QString> hosts() const {
    return {{QStringLiteral("direct.test"), direct},    {QStringLiteral("vpn.test"), viaVpn},
            {QStringLiteral("subnet.test"), inSubnet},  {QStringLiteral("printer.lan"), lan},
            {QStringLiteral("example.ru"), regionName}, {adHost, ad}};
  }
  QStringList targets() const {
    return {direct,
            ad,
            inSubnet,
            viaVpn,
            lan,
            region,
            regionName,
            QStringLiteral("10.99.6.2"),
            QStringLiteral("fd00:99::2"),
            remoteDns};
  }
  std::vector<Row> rows() const {
    return {
        {"IP exception direct", QStringLiteral("direct.test"), direct, Went::direct},
        {"IP exception via VPN", QStringLiteral("vpn.test"), viaVpn, Went::vpn},
        {"subnet", QStringLiteral("subnet.test"), inSubnet, Went::direct},
        {"LAN address by name", QStringLiteral("printer.lan"), lan, Went::direct},
        {"LAN address by IP", lan, lan, Went::direct},
        {"region address with \"Always via VPN\"", region, region, Went::vpn},
        {"region name with \"Always via VPN\"", QStringLiteral("example.ru"), regionName,
         Went::vpn},
        {"ad name in \"Always direct\"", adHost, ad, Went::direct},
    };
  }
};

/// How the client reaches the engine.
enum class Way { httpProxy, socksWithAddresses, tun };

class RoutingReal : public ::testing::Test, public test::EngineConnection {
 protected:
  static void SetUpTestSuite() {
    skipReason = test::netns::unavailable("routing tests",
                                          {"unshare", "ip", "mount", "v2ray", "python3", "curl"});
    if (!skipReason.isEmpty() || !insideOwnNamespace()) return;
    plan = new Plan;
    if (plan->direct.isEmpty() || plan->region.isEmpty() || plan->adHost.isEmpty()) {
      serverError = QStringLiteral("the carried rule sets' sources are missing");
      return;
    }
    servers = new ServerNamespace("velmorin-routing-test-");
    servers->alsoServeDnsOn(plan->remoteDns);
    serverError = servers->start(
        plan->targets(), plan->hosts(),
        {{QStringLiteral("site.test"), {QStringLiteral("10.99.6.2"), QStringLiteral("fd00:99::2")}},
         {QStringLiteral("names.test"),
          {QStringLiteral("10.99.6.7"), QStringLiteral("fd00:99::7")}},
         {QStringLiteral("names.example.ru"),
          {QStringLiteral("10.99.6.8"), QStringLiteral("fd00:99::8")}}});
  }
  static void TearDownTestSuite() {
    delete servers;
    servers = nullptr;
    delete plan;
    plan = nullptr;
  }

  void SetUp() override {
    if (!skipReason.isEmpty()) GTEST_SKIP() << skipReason.toStdString();
    if (!insideOwnNamespace()) return;  // the test body hands over to a copy that is
    ASSERT_TRUE(serverError.isEmpty()) << serverError.toStdString();
    // This copy's own hosts file: the programs and the engine find the table's names in it.
    QFile hosts(home.filePath(QStringLiteral("hosts")));
    ASSERT_TRUE(hosts.open(QIODevice::WriteOnly));
    hosts.write("127.0.0.1 localhost\n");
    const auto names = plan->hosts();
    for (auto it = names.begin(); it != names.end(); ++it)
      hosts.write((it.value() + QLatin1Char(' ') + it.key() + QLatin1Char('\n')).toUtf8());
    hosts.close();
    ASSERT_EQ(sh(QStringLiteral("mount --bind %1 /etc/hosts").arg(hosts.fileName())), 0);

    openEngine(testing::shippedEnginePath());
    options.logLevel = LogLevel::debug;
    options.region = QStringLiteral("ru");
    options.blockAds = true;
    options.bypassLan = true;
    options.mixedPort = kMixedPort;
    options.localDnsPort = 16452;
    buildRepository(std::make_shared<ConnectionPlatformSourceImpl>());
    const ServerEntity server(QStringLiteral("1"), QStringLiteral("Land"), QStringLiteral("City"),
                              servers->vlessLink());
    config = DynamicConfigService().generateConfig({server}, server, QStringLiteral("Auto"));
  }
  void TearDown() override { closeEngine(); }

  /// What the page at `host` answers (the address it was asked from), or "error: ...";
  /// `hostHeader` names another host in the request.
  QByteArray fetch(Way way, const QString& host, const QString& hostHeader = {}) {
    QStringList arguments = {QStringLiteral("-sS"), QStringLiteral("--max-time"),
                             QStringLiteral("15")};
    if (!hostHeader.isEmpty()) arguments << QStringLiteral("-H") << "Host: " + hostHeader;
    switch (way) {
      case Way::httpProxy:
        arguments << QStringLiteral("-x") << QStringLiteral("http://127.0.0.1:%1").arg(kMixedPort);
        break;
      case Way::socksWithAddresses:  // curl looks the name up and sends the address
        arguments << QStringLiteral("--socks5") << QStringLiteral("127.0.0.1:%1").arg(kMixedPort);
        break;
      case Way::tun:
        arguments << QStringLiteral("--noproxy") << QStringLiteral("*");
        break;
    }
    const QString authority =
        host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
    arguments << QStringLiteral("http://%1:%2/").arg(authority).arg(ServerNamespace::kHttpPort);
    QProcess client;
    client.start(QStringLiteral("curl"), arguments);
    if (!client.waitForFinished(30000)) {
      client.kill();
      client.waitForFinished();
      return "error: no answer";
    }
    return client.exitCode() == 0 ? client.readAllStandardOutput()
                                  : "error: " + client.readAllStandardError();
  }

  /// Every row of the table through each of `ways`, with the user's entries of the table.
  void checkTable(std::initializer_list<Way> ways) {
    options.rules = ConfigOptions::assembleRules(
        PerAppProxyMode::off, {}, true,
        {QStringLiteral("10.99.1.2"), plan->region, QStringLiteral("example.ru")},
        {plan->direct, network24(plan->inSubnet), plan->adHost});
    ASSERT_TRUE(connect(config)) << boxLog().toStdString();
    for (const Way way : ways) {
      SCOPED_TRACE(way == Way::httpProxy            ? "HTTP proxy, names"
                   : way == Way::socksWithAddresses ? "SOCKS5, addresses"
                                                    : "TUN");
      for (const Row& row : plan->rows()) {
        SCOPED_TRACE(row.name);
        const QByteArray answer = fetch(way, row.host);
        // Through the proxy the page is asked from its own address, directly from ours.
        const QString from =
            row.went == Went::vpn ? row.address : QLatin1String(ServerNamespace::kClient);
        EXPECT_EQ(answer.toStdString(), from.toStdString());
      }
    }
    if (HasFailure()) ADD_FAILURE() << boxLog().toStdString();
    ASSERT_TRUE(disconnect());
  }

  static inline QString skipReason;
  static inline ServerNamespace* servers = nullptr;
  static inline Plan* plan = nullptr;
  static inline QString serverError;
  QString config;
};

TEST_F(RoutingReal, TheUsersEntriesHoldThroughTheMixedPort) {
  if (!insideOwnNamespace()) return runInOwnNamespace(110000, true);
  options.enableTun = false;
  checkTable({Way::httpProxy, Way::socksWithAddresses});
}

TEST_F(RoutingReal, TheUsersEntriesHoldInTunMode) {
  if (!insideOwnNamespace()) return runInOwnNamespace(110000, true);
  options.enableTun = true;
  options.strictRoute = true;
  // The one stack the engine has runs; another choice says so.
  options.tunImplementation = TunImplementation::system;
  checkTable({Way::tun});
  EXPECT_TRUE(boxLog().contains(
      "inbound/tun[tun-in]: the option stack \"system\" is left out: this engine has the gvisor "
      "stack only"));
}

TEST_F(RoutingReal, DirectConnectionsAskTheDirectDnsServerInTheOrderTheOptionsSay) {
  if (!insideOwnNamespace()) return runInOwnNamespace(110000, true);
  options.directDnsAddress =
      QStringLiteral("udp://%1").arg(QLatin1String(ServerNamespace::kServer));
  options.rules = ConfigOptions::assembleRules(PerAppProxyMode::off, {}, true, {},
                                               {QStringLiteral("site.test")});
  struct Case {
    const char* name;
    IPv6Mode mode;
    DomainStrategy direct;
    const char* from;  // the page sees the request from this address of ours
    QByteArray asked;  // the questions the direct server got
  };
  const Case cases[] = {
      {"prefer IPv4", IPv6Mode::enable, DomainStrategy::automatic, ServerNamespace::kClient,
       "site.test 1\nsite.test 28\n"},
      {"prefer IPv6", IPv6Mode::prefer, DomainStrategy::automatic, ServerNamespace::kClient6,
       "site.test 1\nsite.test 28\n"},
      {"the direct server's own strategy", IPv6Mode::disable, DomainStrategy::ipv6Only,
       ServerNamespace::kClient6, "site.test 28\n"},
      {"IPv4 only on the direct server", IPv6Mode::only, DomainStrategy::ipv4Only,
       ServerNamespace::kClient, "site.test 1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    options.ipv6Mode = c.mode;
    options.directDnsDomainStrategy = c.direct;
    ASSERT_TRUE(connect(config)) << boxLog().toStdString();
    const qsizetype before = servers->dnsQuestions().size();
    EXPECT_EQ(fetch(Way::httpProxy, QStringLiteral("site.test")).toStdString(), c.from)
        << boxLog().toStdString();
    QList<QByteArray> asked = servers->dnsQuestions().mid(before).split('\n');
    std::sort(asked.begin(), asked.end());
    asked.removeAll(QByteArray());
    EXPECT_EQ((asked.join('\n') + '\n').toStdString(), c.asked.toStdString());
    ASSERT_TRUE(disconnect());
  }
}

TEST_F(RoutingReal, AProgramThatAskedForAnAddressReachesItWhateverNameItSends) {
  if (!insideOwnNamespace()) return runInOwnNamespace(110000, true);
  // The name is routed by (no rule names it) but points nowhere the server could look up.
  for (const bool tun : {false, true}) {
    SCOPED_TRACE(tun ? "TUN" : "SOCKS5, addresses");
    options.enableTun = tun;
    ASSERT_TRUE(connect(config)) << boxLog().toStdString();
    EXPECT_EQ(fetch(tun ? Way::tun : Way::socksWithAddresses, plan->direct,
                    QStringLiteral("elsewhere.test"))
                  .toStdString(),
              plan->direct.toStdString())
        << boxLog().toStdString();
    ASSERT_TRUE(disconnect());
  }
}

/// Asks the engine for the A record of `name`: as a SOCKS5 UDP datagram through the mixed port,
/// or (TUN mode) straight to an address where no server listens, which the TUN catches. Prints
/// the first address of the answer, or its rcode.
QStringList dnsQuestion(Way way, const QString& name) {
  const QString script = QStringLiteral(
      "import socket, struct, sys\n"
      "name, port = sys.argv[2], int(sys.argv[3])\n"
      "q = b'\\xab\\xcd\\x01\\x00\\x00\\x01' + bytes(6) + b''.join(bytes([len(p)]) + "
      "p.encode() for p in name.split('.')) + b'\\x00\\x00\\x01\\x00\\x01'\n"
      "target = ('10.99.7.53', 53)\n"
      "u = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
      "if sys.argv[1] == 'socks':\n"
      "  c = socket.create_connection(('127.0.0.1', port)); c.sendall(b'\\x05\\x01\\x00'); "
      "c.recv(2)\n"
      "  c.sendall(b'\\x05\\x03\\x00\\x01' + bytes(6)); r = c.recv(10)\n"
      "  relay = (socket.inet_ntoa(r[4:8]), struct.unpack('>H', r[8:10])[0])\n"
      "  u.sendto(b'\\x00\\x00\\x00\\x01' + socket.inet_aton(target[0]) + "
      "struct.pack('>H', 53) + q, relay)\n"
      "  data = u.recv(4096)[10:]\n"
      "else:\n"
      "  u.sendto(q, target); data = u.recv(4096)\n"
      "answers = struct.unpack('>H', data[6:8])[0]\n"
      "print(socket.inet_ntoa(data[-4:]) if answers else 'rcode %d' % (data[3] & 15), end='')\n");
  return {QStringLiteral("-c"), script,
          way == Way::tun ? QStringLiteral("plain") : QStringLiteral("socks"), name,
          QString::number(kMixedPort)};
}

TEST_F(RoutingReal, ALookupTheRemoteServerFailsNeverReachesTheDirectServer) {
  if (!insideOwnNamespace()) return runInOwnNamespace(110000, true);
  options.remoteDnsAddress = QStringLiteral("udp://") + plan->remoteDns;
  options.directDnsAddress =
      QStringLiteral("udp://%1").arg(QLatin1String(ServerNamespace::kServer));
  const ServerEntity wrong(
      QStringLiteral("1"), QStringLiteral("Land"), QStringLiteral("City"),
      servers->vlessLink().replace(QLatin1String(ServerNamespace::kUuid),
                                   QStringLiteral("9e8d7c6b-5a49-4382-a1b0-c9d8e7f6a5b4")));
  const QString wrongConfig =
      DynamicConfigService().generateConfig({wrong}, wrong, QStringLiteral("Auto"));
  struct Case {
    const char* name;
    bool serverWorks;
    const char* asked;  // the name asked
    QString answer;     // empty: the lookup fails
    QString server;     // the DNS server that gets the question, empty: none
  };
  const Case cases[] = {
      {"a working server: the remote DNS server through it", true, "names.test",
       QStringLiteral("10.99.6.7"), plan->remoteDns},
      {"wrong credentials: the lookup fails, the direct server is not asked",
       false,
       "names.test",
       {},
       {}},
      {"wrong credentials: the region's names still go to the direct server", false,
       "names.example.ru", QStringLiteral("10.99.6.8"), QLatin1String(ServerNamespace::kServer)},
  };
  for (const bool tun : {false, true}) {
    SCOPED_TRACE(tun ? "TUN" : "mixed port");
    options.enableTun = tun;
    options.strictRoute = true;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      ASSERT_TRUE(connect(c.serverWorks ? config : wrongConfig)) << boxLog().toStdString();
      const qsizetype before = servers->dnsQuestionsByAddress().size();
      const qsizetype logged = boxLog().size();
      QProcess question;
      question.start(QStringLiteral("python3"),
                     dnsQuestion(tun ? Way::tun : Way::httpProxy, QLatin1String(c.asked)));
      ASSERT_TRUE(question.waitForStarted());
      if (c.answer.isEmpty()) {
        // The engine gave the name up: every server it would ask has had its chance.
        EXPECT_TRUE(test::waitUntil([&] {
          return boxLog().mid(logged).contains("returning nil for domain " + QByteArray(c.asked));
        })) << boxLog().toStdString();
        EXPECT_EQ(question.state(), QProcess::Running) << question.readAll().toStdString();
        question.kill();
        question.waitForFinished();
      } else {
        EXPECT_TRUE(question.waitForFinished(60000));
        EXPECT_EQ(question.readAllStandardOutput().toStdString(), c.answer.toStdString())
            << question.readAllStandardError().toStdString() << boxLog().toStdString();
      }
      // The questions for the name, by the address of the server that got them.
      QByteArrayList got;
      for (const QByteArray& line : servers->dnsQuestionsByAddress().mid(before).split('\n')) {
        const QByteArray server = line.split(' ').last();
        if (line.startsWith(QByteArray(c.asked) + ' ') && !got.contains(server)) got << server;
      }
      EXPECT_EQ(got.join(' ').toStdString(), c.server.toStdString());
      ASSERT_TRUE(disconnect());
    }
  }
}

/// The TLS tricks and the options the engine leaves out, on loopback.
class RoutingRealOptions : public test::RealEngineFixture {};

TEST_F(RoutingRealOptions, TheTlsTricksReachVisionAndWhatTheEngineLeavesOutSaysSo) {
  // The hello is what counts: the relay records it, whatever the server behind it makes of it.
  testing::TcpRelay relay(servers->vlessPort);
  ASSERT_TRUE(relay.start());
  const QList<ServerEntity> list{
      ServerEntity(QStringLiteral("1"), QStringLiteral("Land"), QStringLiteral("Vision"),
                   QStringLiteral("vless://%1@127.0.0.1:%2?security=tls&sni=localhost&flow=xtls-"
                                  "rprx-vision#Vision")
                       .arg(QLatin1String(ServerNamespace::kUuid))
                       .arg(relay.port())),
      ServerEntity(QStringLiteral("2"), QStringLiteral("Land"), QStringLiteral("Quic"),
                   QStringLiteral("hysteria2://secret@127.0.0.1:%1?sni=localhost#Quic")
                       .arg(test::freePort()))};
  const QString config = DynamicConfigService().generateConfig(
      list, ServerEntity(QStringLiteral("AUTO"), {}, {}, {}), QStringLiteral("Auto"));
  options.tlsTricks.enableFragment = true;
  options.tlsTricks.fragmentSize = OptionalRange{10, 20};
  options.tlsTricks.fragmentSleep = OptionalRange{5, 10};
  options.tlsTricks.mixedSniCase = true;
  options.remoteDnsDomainStrategy = DomainStrategy::preferIpv4;
  options.independentDnsCache = false;
  ASSERT_TRUE(connect(config)) << boxLog().toStdString();
  // The group tests its members at once; the hello's record is there once its length is.
  const auto whole = [](const QByteArray& record) {
    return record.size() >= 5 && record.size() >= 5 + (quint8(record[3]) << 8 | quint8(record[4]));
  };
  ASSERT_TRUE(test::waitUntil([&] { return whole(relay.firstPieces().join()); }))
      << boxLog().toStdString();
  const QList<QByteArray> pieces = relay.firstPieces();
  const QByteArray hello = pieces.join();
  // A whole hello arrives in one read; a busy machine may join some of the pieces.
  EXPECT_GT(pieces.size(), 1) << "the ClientHello came in pieces";
  const qsizetype at = hello.toLower().indexOf("localhost");
  ASSERT_GE(at, 0);
  EXPECT_NE(hello.mid(at, 9), "localhost") << "the server name in mixed case";

  const QByteArray log = boxLog();
  for (const char* line : {
           "]: the TLS tricks (fragment, mixed-case SNI) are left out: it speaks TLS over QUIC",
           "]: the option packet_encoding \"xudp\" is left out",
           "dns/dns-remote: the option strategy \"prefer_ipv4\" is left out",
           "dns: the option independent_cache false is left out",
       }) {
    EXPECT_TRUE(log.contains(line)) << line << "\n" << log.toStdString();
  }
}

TEST_F(RoutingRealOptions, TheAutomaticGroupKeepsItsIntervalUnlessTheUserChoseOne) {
  const QList<ServerEntity> list{ServerEntity(QStringLiteral("1"), QStringLiteral("Land"),
                                              QStringLiteral("One"), servers->vlessLink("one")),
                                 ServerEntity(QStringLiteral("2"), QStringLiteral("Land"),
                                              QStringLiteral("Two"), servers->vlessLink("two"))};
  const QString config = DynamicConfigService().generateConfig(
      list, ServerEntity(QStringLiteral("AUTO"), {}, {}, {}), QStringLiteral("Auto"));
  struct Case {
    const char* name;
    std::chrono::seconds option;
    const char* interval;
  };
  // 60000 s is the option's default, what a user who never chose an interval sends.
  for (const Case& c : {Case{"not chosen", std::chrono::seconds(60000), "5m"},
                        Case{"three minutes", std::chrono::seconds(180), "180s"}}) {
    SCOPED_TRACE(c.name);
    options.urlTestInterval = c.option;
    ASSERT_TRUE(connect(config)) << boxLog().toStdString();
    // The full configuration the engine makes of this connection's configuration and options.
    const auto generated = test::await(
        engine->generateFullConfigByPath(dirs.tempDir.filePath(QStringLiteral("temp_config.json")))
            .run());
    ASSERT_TRUE(generated.isRight());
    const auto full = nlohmann::json::parse(generated.right().toStdString(), nullptr, false);
    std::string interval;
    for (const auto& o : full.value("outbounds", nlohmann::json::array())) {
      if (o.value("tag", "") == "auto") interval = o.value("interval", "");
    }
    EXPECT_EQ(interval, c.interval);
    ASSERT_TRUE(disconnect());
  }
}

TEST_F(RoutingRealOptions, TheAutomaticGroupPausesItsTestsWhileIdleAndTestsOnTheNextConnection) {
  const QList<ServerEntity> list{ServerEntity(QStringLiteral("1"), QStringLiteral("Land"),
                                              QStringLiteral("One"), servers->vlessLink("one")),
                                 ServerEntity(QStringLiteral("2"), QStringLiteral("Land"),
                                              QStringLiteral("Two"), servers->vlessLink("two"))};
  QString config = DynamicConfigService().generateConfig(
      list, ServerEntity(QStringLiteral("AUTO"), {}, {}, {}), QStringLiteral("Auto"));
  ASSERT_TRUE(config.contains(QLatin1String("\"idle_timeout\":\"30m\"")));
  config.replace(QLatin1String("\"idle_timeout\":\"30m\""),
                 QLatin1String("\"idle_timeout\":\"2s\""));
  options.urlTestInterval = std::chrono::seconds(1);
  const auto tests = [&] {
    qsizetype n = 0;
    for (const auto& r : page.requests()) n += r.path == QLatin1String("/generate_204");
    return n;
  };
  ASSERT_TRUE(connect(config)) << boxLog().toStdString();
  ASSERT_TRUE(test::waitUntil([&] {
    return boxLog().contains("outbound/urltest[auto]: no connection for 2s; tests pause");
  })) << boxLog().toStdString();
  const qsizetype paused = tests();
  // A connection through the group: both members are tested again at once.
  EXPECT_EQ(fetch(QNetworkProxy::HttpProxy), test::kPageBody) << boxLog().toStdString();
  EXPECT_TRUE(test::waitUntil([&] { return tests() >= paused + 2; })) << boxLog().toStdString();
  EXPECT_TRUE(boxLog().contains("outbound/urltest[auto]: a connection; testing again"));
}

}  // namespace
}  // namespace velmorin

#endif  // VELMORIN_REAL_ENGINE
