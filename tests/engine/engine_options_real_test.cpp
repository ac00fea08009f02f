// The real engine's automatic selection and run options, seen from outside: proxy servers on
// loopback behind relays the test stops, starts and slows down, and the bytes a TLS server
// receives.
#ifdef VELMORIN_REAL_ENGINE

#include "engine/real_engine_fixture.h"
#include "features/config/data/dynamic_config_service.h"
#include "servers/local_http_server.h"
#include "servers/loopback_proxies.h"
#include "servers/tcp_relay.h"
#include "support/engine_library.h"
#include "support/netns.h"
#include "support/wait.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <QProcess>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <future>
#include <memory>

namespace velmorin {
namespace {

using test::await;
using test::freePort;
using test::kPageBody;
using testing::TcpRelay;
using Json = nlohmann::ordered_json;

using test::kTimeoutDelay;

/// `link` with its server port `from` replaced by `to`.
QString onPort(QString link, quint16 from, quint16 to) {
  return link.replace(QStringLiteral(":%1?").arg(from), QStringLiteral(":%1?").arg(to))
      .replace(QStringLiteral(":%1#").arg(from), QStringLiteral(":%1#").arg(to));
}

class RealOptions : public test::RealEngineFixture {
 protected:
  void SetUp() override {
    RealEngineFixture::SetUp();
    groupsSub = engine->watchGroups().listen([this](const QList<SingboxOutboundGroup>& g) {
      for (const auto& group : g) {
        if (group.tag() != QLatin1String("auto")) continue;
        autoGroup = group;
        // Until a member answered, the group names its first member but holds traffic back.
        bool tested = false;
        for (const auto& item : group.items()) tested = tested || item.urlTestDelay() > 0;
        if (tested) chosen << group.selected();
      }
    });
  }

  /// The automatic group over `links` (in this order; the builder's draw is put back in order),
  /// with `tolerance` ms.
  QString automaticConfig(const QStringList& links, int tolerance = 50) {
    QList<ServerEntity> list;
    for (int i = 0; i < links.size(); ++i) {
      list << ServerEntity(QString::number(i + 1), QStringLiteral("Land"),
                           QStringLiteral("City%1").arg(i + 1), links[i]);
    }
    Json config =
        Json::parse(DynamicConfigService()
                        .generateConfig(list, ServerEntity(QStringLiteral("AUTO"), {}, {}, {}),
                                        QStringLiteral("Auto"))
                        .toStdString());
    tags.clear();
    Json members = Json::array();
    for (int i = 1; i <= links.size(); ++i) {
      for (const Json& o : config["outbounds"]) {
        const std::string tag = o["tag"].get<std::string>();
        if (o["type"] != "urltest" &&
            QString::fromStdString(tag).endsWith(QStringLiteral("City%1").arg(i))) {
          members.push_back(tag);
          tags << QString::fromStdString(tag);
        }
      }
    }
    for (Json& o : config["outbounds"]) {
      if (o["type"] == "urltest") {
        o["outbounds"] = members;
        o["tolerance"] = tolerance;
      }
    }
    return QString::fromStdString(config.dump());
  }

  qint64 delayOf(const QString& tag) const {
    if (!autoGroup) return -1;
    for (const auto& item : autoGroup->items()) {
      if (item.tag() == tag) return item.urlTestDelay();
    }
    return -1;
  }
  QString selected() const { return autoGroup ? autoGroup->selected() : QString(); }
  bool measured(const QString& tag) const { return delayOf(tag) > 0; }

  QStringList tags;
  std::optional<SingboxOutboundGroup> autoGroup;
  QStringList chosen;  // every member the group reported as its choice once it had tested
  StreamSubscription groupsSub;
};

TEST_F(RealOptions, AutomaticSelectionSkipsTheDeadAndMovesWhenTheChosenServerStops) {
  TcpRelay first(servers->shadowsocksPort), second(servers->ssServerPort);
  ASSERT_TRUE(first.start() && second.start());
  const quint16 deadPort = freePort();
  options.urlTestInterval = std::chrono::seconds(3);
  // The dead member comes first, where the group would otherwise start.
  const QString config = automaticConfig(
      {onPort(servers->shadowsocksLink("pl"), servers->shadowsocksPort, deadPort),
       onPort(servers->shadowsocksLink("de"), servers->shadowsocksPort, first.port()),
       onPort(servers->ssServerLink("jp"), servers->ssServerPort, second.port())});
  qint64 activeDelay = 0;  // what the home screen's delay chip shows: the active group's member
  auto activeSub = engine->watchActiveGroups().listen([&](const QList<SingboxOutboundGroup>& g) {
    if (!g.isEmpty() && !g.first().items().isEmpty())
      activeDelay = g.first().items().first().urlTestDelay();
  });
  ASSERT_TRUE(connect(config)) << boxLog().toStdString();
  // Traffic at once, before anything reported: it waits for a live member instead of the dead one.
  EXPECT_EQ(fetch(QNetworkProxy::Socks5Proxy), kPageBody) << boxLog().toStdString();
  // The engine tested every member by itself: the delays reach the groups without a request.
  ASSERT_TRUE(test::waitUntil([&] {
    return delayOf(tags[0]) == kTimeoutDelay && measured(tags[1]) && measured(tags[2]);
  })) << boxLog().toStdString();
  EXPECT_LT(delayOf(tags[1]), kTimeoutDelay);
  EXPECT_LT(delayOf(tags[2]), kTimeoutDelay);
  EXPECT_TRUE(test::waitUntil([&] { return activeDelay > 0 && activeDelay < kTimeoutDelay; }))
      << activeDelay;

  const QString before = selected();
  ASSERT_TRUE(before == tags[1] || before == tags[2]) << before.toStdString();
  TcpRelay& gone = before == tags[1] ? first : second;
  TcpRelay& live = before == tags[1] ? second : first;
  gone.stop();
  const int liveBefore = live.connections();
  // Traffic moves to the live member by itself; a request may fail while it does.
  EXPECT_TRUE(test::waitUntil([&] { return fetch(QNetworkProxy::HttpProxy) == kPageBody; }))
      << boxLog().toStdString();
  EXPECT_EQ(selected(), before == tags[1] ? tags[2] : tags[1]);
  EXPECT_EQ(fetch(QNetworkProxy::Socks5Proxy), kPageBody);
  EXPECT_GT(live.connections(), liveBefore);
  EXPECT_FALSE(chosen.contains(tags[0])) << chosen.join(',').toStdString();
}

TEST_F(RealOptions, TheGroupMovesOnlyForAMemberBetterByMoreThanTheTolerance) {
  TcpRelay first(servers->shadowsocksPort), second(servers->ssServerPort);
  ASSERT_TRUE(first.start() && second.start());
  second.setDelayMs(600);
  options.urlTestInterval = std::chrono::seconds(1);
  ASSERT_TRUE(connect(automaticConfig(
      {onPort(servers->shadowsocksLink("de"), servers->shadowsocksPort, first.port()),
       onPort(servers->ssServerLink("jp"), servers->ssServerPort, second.port())},
      400)))
      << boxLog().toStdString();
  ASSERT_TRUE(test::waitUntil([&] { return measured(tags[0]) && delayOf(tags[1]) >= 600; }))
      << boxLog().toStdString();
  EXPECT_EQ(selected(), tags[0]);

  // The chosen member turns slower, the other faster, by less than the tolerance: no move, over
  // rounds that measured the new delays.
  first.setDelayMs(200);
  second.setDelayMs(0);
  ASSERT_TRUE(test::waitUntil([&] { return delayOf(tags[0]) >= 200 && delayOf(tags[1]) < 150; }));
  autoGroup.reset();
  ASSERT_TRUE(test::waitUntil([&] { return delayOf(tags[0]) >= 200 && delayOf(tags[1]) < 150; }));
  EXPECT_EQ(selected(), tags[0]);

  // Better by more than the tolerance: it moves.
  first.setDelayMs(1200);
  EXPECT_TRUE(test::waitUntil([&] { return selected() == tags[1]; }))
      << delayOf(tags[0]) << " " << delayOf(tags[1]);
  const int before = second.connections();
  EXPECT_EQ(fetch(QNetworkProxy::HttpProxy), kPageBody);
  EXPECT_GT(second.connections(), before);
}

TEST_F(RealOptions, TlsTricksAndTheMemoryLimitChangeWhatTheEngineDoes) {
  TcpRelay relay(servers->vlessPort);
  ASSERT_TRUE(relay.start());
  const QString link = onPort(servers->vlessLink("nl"), servers->vlessPort, relay.port());
  // A transparent-proxy port someone else holds leaves that inbound out; the start goes on.
  QTcpServer holder;
  ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, 0));
  options.tproxyPort = holder.serverPort();
  const QByteArray tproxyLine =
      geteuid() == 0
          ? "inbound/tproxy[tproxy-in]: left out: 127.0.0.1:" +
                QByteArray::number(holder.serverPort()) + " cannot be had"
          : QByteArray("inbound/tproxy[tproxy-in]: left out: a transparent proxy needs root");
  struct Case {
    const char* name;
    bool tricks;
  };
  for (const Case& c : {Case{"plain", false}, Case{"tricks", true}}) {
    SCOPED_TRACE(c.name);
    options.tlsTricks.enableFragment = c.tricks;
    options.tlsTricks.fragmentSize = OptionalRange{10, 20};
    options.tlsTricks.fragmentSleep = OptionalRange{5, 10};
    options.tlsTricks.mixedSniCase = c.tricks;
    options.tlsTricks.enablePadding = c.tricks;
    options.mux.enable = c.tricks;
    options.warp.enable = c.tricks;
    statuses.clear();
    const qsizetype logStart = boxLog().size();
    // The tricks run without the memory limit; the plain run with it.
    const bool withoutLimit = c.tricks;
    QList<ServerEntity> list{
        ServerEntity(QStringLiteral("1"), QStringLiteral("Land"), QStringLiteral("City"), link)};
    const QString config =
        DynamicConfigService().generateConfig(list, list.first(), QStringLiteral("Auto"));
    ASSERT_TRUE(await(repository->connect(config, options, withoutLimit).run()).isRight());
    ASSERT_TRUE(test::waitUntil([&] {
      return !statuses.isEmpty() && statuses.last() == ConnectionStatus::connected();
    })) << boxLog().toStdString();
    EXPECT_EQ(fetch(QNetworkProxy::HttpProxy), kPageBody) << boxLog().toStdString();

    const QList<QByteArray> pieces = relay.firstPieces();
    const QByteArray hello = pieces.join();
    ASSERT_GT(hello.size(), 5);
    EXPECT_EQ(hello[0], char(0x16)) << "a TLS record";
    if (c.tricks) {
      EXPECT_GT(pieces.size(), 2) << "the ClientHello came in pieces";
    } else {
      EXPECT_EQ(pieces.size(), 1);
    }
    const qsizetype at = hello.toLower().indexOf("localhost");
    ASSERT_GE(at, 0);
    const QByteArray sni = hello.mid(at, 9);
    EXPECT_EQ(sni != "localhost", c.tricks) << sni.toStdString();

    const QByteArray log = boxLog().mid(logStart);
    EXPECT_EQ(log.contains("Go runtime soft memory limit: off"), withoutLimit);
    EXPECT_EQ(log.contains("Go runtime soft memory limit: 536870912 bytes"), !withoutLimit);
    EXPECT_EQ(log.contains("tls: padding left out"), c.tricks);
    EXPECT_EQ(log.contains("mux: left out: h2mux"), c.tricks);
    EXPECT_EQ(log.contains("warp: left out"), c.tricks);
    EXPECT_TRUE(log.contains(tproxyLine)) << log.toStdString();
    ASSERT_TRUE(disconnect());
  }
}

/// An HTTP GET of http://127.0.0.1:port/page from a socket marked `mark`; the body or "error".
/// Blocks: run it beside the event loop (markedGet).
QByteArray markedGetBlocking(quint16 port, int mark) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  timeval timeout{8, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  setsockopt(fd, SOL_SOCKET, SO_MARK, &mark, sizeof mark);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  QByteArray answer;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
    const QByteArray request = "GET /page HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
    (void)::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL);
    char buffer[4096];
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, n);
  }
  ::close(fd);
  const qsizetype body = answer.indexOf("\r\n\r\n");
  return body < 0 ? QByteArray("error") : answer.mid(body + 4);
}

/// markedGetBlocking on a thread of its own while this thread's event loop (the servers') runs.
QByteArray markedGet(quint16 port, int mark) {
  auto result = std::async(std::launch::async, markedGetBlocking, port, mark);
  (void)test::waitUntil(
      [&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
  return result.get();
}

/// The transparent proxy: in a copy of the test process in a network namespace of its own,
/// firewall rules send the TCP of marked sockets to the engine's TPROXY port.
class RealOptionsTproxy : public ::testing::Test, public test::EngineConnection {
 protected:
  static QString unavailable() {
    if (geteuid() != 0)
      return QStringLiteral("needs root (a network namespace and firewall rules)");
    for (const char* tool : {"unshare", "ip", "iptables"}) {
      if (!test::netns::haveCommand(tool))
        return QStringLiteral("the command %1 is missing").arg(QLatin1String(tool));
    }
    return {};
  }
  void TearDown() override { closeEngine(); }
};

TEST_F(RealOptionsTproxy, MarkedTrafficReachesTheServerThroughTheTransparentPort) {
  if (const QString reason = unavailable(); !reason.isEmpty()) GTEST_SKIP() << reason.toStdString();
  if (!test::netns::insideOwnNamespace()) return test::netns::runInOwnNamespace();
  ASSERT_EQ(test::netns::sh(QStringLiteral("ip link set lo up")), 0);
  testing::LoopbackProxies servers;
  ASSERT_EQ(servers.start(), QString());
  velmorin::testing::LocalHttpServer page{[](const velmorin::testing::LocalHttpServer::Request&) {
    return velmorin::testing::LocalHttpServer::Reply{200, kPageBody};
  }};
  TcpRelay relay(servers.shadowsocksPort);
  ASSERT_TRUE(relay.start());
  const quint16 tproxyPort = freePort();
  QByteArray out;
  ASSERT_EQ(
      test::netns::sh(
          QStringLiteral(
              "ip rule add fwmark 1 lookup 100 && ip route add local 0.0.0.0/0 dev lo table 100 && "
              "iptables -t mangle -A PREROUTING -p tcp -m mark --mark 1 -j TPROXY --on-ip "
              "127.0.0.1 "
              "--on-port %1 --tproxy-mark 1")
              .arg(tproxyPort),
          &out),
      0)
      << out.toStdString();
  // Nothing answers on the transparent port yet: the marked request goes nowhere.
  EXPECT_EQ(markedGet(page.port(), 1), "error");
  EXPECT_EQ(markedGet(page.port(), 0), kPageBody) << "unmarked traffic is not redirected";

  openEngine(velmorin::testing::shippedEnginePath());
  options.region = QStringLiteral("other");
  options.logLevel = LogLevel::info;
  options.blockAds = false;
  options.bypassLan = false;
  options.mixedPort = freePort();
  options.localDnsPort = freePort();
  options.tproxyPort = tproxyPort;
  buildRepository(std::make_shared<test::FakePlatform>(true));
  QList<ServerEntity> list{
      ServerEntity(QStringLiteral("1"), QStringLiteral("Land"), QStringLiteral("City"),
                   onPort(servers.shadowsocksLink("pl"), servers.shadowsocksPort, relay.port()))};
  ASSERT_TRUE(
      connect(DynamicConfigService().generateConfig(list, list.first(), QStringLiteral("Auto"))))
      << boxLog().toStdString();
  const int before = relay.connections();
  QByteArray body;
  EXPECT_TRUE(test::waitUntil([&] { return (body = markedGet(page.port(), 1)) == kPageBody; }))
      << body.toStdString() << boxLog().toStdString();
  EXPECT_GT(relay.connections(), before) << "the request went through the proxy server";
  ASSERT_TRUE(disconnect());
}

}  // namespace
}  // namespace velmorin

#endif  // VELMORIN_REAL_ENGINE
