// Hostile peers of the real engine: a WebSocket proxy server whose upgrade answer never ends, an
// endless exit-IP answer through the mixed port, a client that goes in the middle of an endless
// answer, one source that opens connections without end, a connection straight to the
// transparent port, and a client from another machine that asks the mixed port for this
// machine's loopback.
#ifdef VELMORIN_REAL_ENGINE

#include "core/http_client/app_http_client.h"
#include "core/http_client/http_client_error.h"
#include "engine/real_engine_fixture.h"
#include "features/config/data/dynamic_config_service.h"
#include "hostile/flood_peer.h"
#include "support/netns.h"
#include "support/process_status.h"
#include "support/wait.h"

#include <QDir>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <vector>

namespace velmorin {
namespace {

using namespace std::chrono_literals;
using test::kPageBody;

constexpr qint64 kMiB = 1024 * 1024;
// A bounded engine stays tens of MiB above where it started; an unbounded one grew by gigabytes.
constexpr qint64 kMemoryMargin = 300 * kMiB;

qint64 residentBytes() { return velmorin::testing::processStatus("VmRSS") * 1024; }

class HostileEngine : public test::RealEngineFixture {
 protected:
  QString configFor(const QString& link) {
    const QList<ServerEntity> list{
        ServerEntity(QStringLiteral("1"), QStringLiteral("Land"), QStringLiteral("City"), link)};
    return DynamicConfigService().generateConfig(list, list.first(), QStringLiteral("Auto"));
  }
};

// A plain WebSocket proxy server that answers "101" and then header lines without end: the
// engine's upgrade reader stops at its bound, the request fails, the connection is closed and
// the engine's memory stays bounded.
TEST_F(HostileEngine, AWebSocketServerWithEndlessUpgradeHeadersIsCutOff) {
  velmorin::testing::FloodPeer peer(velmorin::testing::FloodPeer::Mode::upgrade);
  ASSERT_NE(peer.port(), 0);
  const qint64 baseline = residentBytes();
  const QString link = QStringLiteral("vless://%1@127.0.0.1:%2?type=ws&path=/ws&security=none#ws")
                           .arg(QLatin1String(velmorin::testing::LoopbackProxies::kUuid))
                           .arg(peer.port());
  ASSERT_TRUE(connect(configFor(link))) << boxLog().toStdString();
  EXPECT_TRUE(fetch(QNetworkProxy::HttpProxy).startsWith("error: "));
  EXPECT_GE(peer.accepted(), 1);
  EXPECT_TRUE(test::waitUntil([&] { return peer.open() == 0; }))
      << "the engine still reads an upgrade answer";
  // The answer's bound and what the sockets' buffers hold, for each connection.
  EXPECT_LT(peer.written(), peer.accepted() * 32 * kMiB);
  EXPECT_LT(residentBytes() - baseline, kMemoryMargin);
  EXPECT_TRUE(page.requests().isEmpty());
}

// The exit-IP check through the engine's mixed port against an endless answer: it fails, and
// the connection through the engine is closed on both sides, not read on.
TEST_F(HostileEngine, AnExitIpCheckThroughTheEngineStopsReadingWhenItFails) {
  velmorin::testing::FloodPeer peer(velmorin::testing::FloodPeer::Mode::body);
  ASSERT_TRUE(connect(configFor(servers->vlessLink(QStringLiteral("nl")))))
      << boxLog().toStdString();
  AppHttpClient client(QStringLiteral("test"), Clock::system());
  client.setProxyPort(options.mixedPort);
  const qint64 baseline = residentBytes();
  bool failed = false;
  auto check = [](AppHttpClient& c, QString url, bool& error) -> QCoro::Task<> {
    try {
      (void)co_await c.get(url);
    } catch (const HttpClientError&) {
      error = true;
    }
  };
  bool done = false;
  auto run = [&]() -> QCoro::Task<> {
    co_await check(client, QStringLiteral("http://127.0.0.1:%1/json/").arg(peer.port()), failed);
    done = true;
  };
  auto running = run();
  ASSERT_TRUE(test::waitUntil([&] { return done; }));
  EXPECT_TRUE(failed) << "an endless answer was taken";
  const std::int64_t atFailure = peer.written();
  EXPECT_TRUE(test::waitUntil([&] { return peer.open() == 0; }))
      << "the engine still reads the answer for a client that gave up";
  EXPECT_LT(peer.written() - atFailure, 64 * kMiB);
  EXPECT_LT(residentBytes() - baseline, kMemoryMargin);
}

// A client that reads a little of an endless answer through the mixed port and goes: the
// engine's connection to the server ends with it, after little more than the buffers between
// hold. Plain requests (a chunked and a sized body, which the core's HTTP inbound would read to
// their end for nobody) and the CONNECT tunnel that TLS takes.
TEST_F(HostileEngine, AnAbandonedTransferThroughTheMixedPortStopsReadingTheServer) {
  ASSERT_TRUE(connect(configFor(servers->vlessLink(QStringLiteral("nl")))))
      << boxLog().toStdString();
  using Mode = velmorin::testing::FloodPeer::Mode;
  struct Case {
    const char* name;
    Mode mode;
    bool tunnel;
  };
  const qint64 baseline = residentBytes();
  for (const Case& c :
       {Case{"plain, chunked", Mode::chunked, false}, Case{"plain, 1 TiB", Mode::sized, false},
        Case{"plain, until the end", Mode::body, false}, Case{"CONNECT", Mode::body, true}}) {
    SCOPED_TRACE(c.name);
    velmorin::testing::FloodPeer peer(c.mode);
    ASSERT_NE(peer.port(), 0);
    const QByteArray target = "127.0.0.1:" + QByteArray::number(peer.port());
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, quint16(options.mixedPort));
    ASSERT_TRUE(test::waitUntil([&] { return client.state() == QAbstractSocket::ConnectedState; }));
    QByteArray head;
    if (c.tunnel) {
      client.write("CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n\r\n");
      ASSERT_TRUE(test::waitUntil([&] {
        head += client.readAll();
        return head.contains("\r\n\r\n");
      })) << head.toStdString();
      ASSERT_TRUE(head.startsWith("HTTP/1.1 200")) << head.toStdString();
      client.write("GET /big HTTP/1.1\r\nHost: " + target + "\r\n\r\n");
    } else {
      client.write("GET http://" + target + "/big HTTP/1.1\r\nHost: " + target +
                   "\r\nProxy-Connection: keep-alive\r\n\r\n");
    }
    qint64 received = 0;
    ASSERT_TRUE(test::waitUntil([&] {
      received += client.readAll().size();
      return received >= 4 * kMiB;
    })) << received;
    client.abort();
    const std::int64_t atAbort = peer.written();
    EXPECT_TRUE(test::waitUntil([&] { return peer.open() == 0; }))
        << "the engine still reads the server for a client that went: " << peer.written() - atAbort
        << " bytes";
    EXPECT_LT(peer.written() - atAbort, 64 * kMiB);
  }
  EXPECT_LT(residentBytes() - baseline, kMemoryMargin);
  EXPECT_EQ(fetch(QNetworkProxy::HttpProxy), kPageBody);
}

// 5,000 idle connections from one source address take only its share of the mixed port's
// bound: a program on another address is still served, and so is one on the same address (every
// program of this machine comes from 127.0.0.1), for which the idle sockets make room.
TEST_F(HostileEngine, OneSourceWithThousandsOfIdleConnectionsLeavesRoomForAnother) {
  ASSERT_TRUE(connect(configFor(servers->vlessLink(QStringLiteral("nl")))))
      << boxLog().toStdString();
  for (const char* source : {"127.0.0.2", "127.0.0.1"}) {
    SCOPED_TRACE(source);
    std::vector<int> idle;
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = inet_addr(source);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = inet_addr("127.0.0.1");
    to.sin_port = htons(quint16(options.mixedPort));
    for (int i = 0; i < 5000; ++i) {
      const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      ASSERT_GE(fd, 0);
      idle.push_back(fd);
      ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from), 0);
      (void)::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
    EXPECT_TRUE(test::waitUntil([&] { return boxLog().contains("one source holds"); }))
        << "the source was not held to its share";
    for (const auto type : {QNetworkProxy::HttpProxy, QNetworkProxy::Socks5Proxy}) {
      QByteArray body;
      EXPECT_TRUE(test::waitUntil([&] { return (body = fetch(type)) == kPageBody; }))
          << body.toStdString();
    }
    // The idle sockets still hold most of their share: the others were served while they waited,
    // not after the engine gave up on them.
    int held = 0;
    for (const int fd : idle) {
      char byte = 0;
      if (::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) < 0 && errno == EAGAIN) ++held;
    }
    EXPECT_GT(held, 500);
    for (const int fd : idle) ::close(fd);
  }
}

// With root the engine listens on the transparent port (the plain proxy mode). A connection
// straight to it, which no firewall rule sent there, asks for the port itself: it is closed at
// once instead of being dialled into the port again and again, and the engine's descriptors stay
// as they were.
TEST_F(HostileEngine, AConnectionStraightToTheTransparentPortIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root (a transparent socket)";
  options.tproxyPort = test::freePort();
  ASSERT_TRUE(connect(configFor(servers->vlessLink(QStringLiteral("nl")))))
      << boxLog().toStdString();
  const auto descriptors = [] { return QDir(QStringLiteral("/proc/self/fd")).count(); };
  const uint before = descriptors();
  for (int i = 0; i < 200; ++i) {
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, quint16(options.tproxyPort));
    client.write("GET /page HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    ASSERT_TRUE(test::waitUntil([&] {
      return client.state() == QAbstractSocket::UnconnectedState;
    })) << "a connection to the transparent port stays open";
    EXPECT_TRUE(client.readAll().isEmpty());
  }
  EXPECT_TRUE(test::waitUntil([&] { return descriptors() <= before + 4; }))
      << before << " descriptors before, " << descriptors() << " after";
  EXPECT_TRUE(boxLog().contains("asked for the engine's own port")) << boxLog().toStdString();
  EXPECT_EQ(fetch(QNetworkProxy::HttpProxy), kPageBody);
}

// In a network namespace of its own, loopback comes up before the proxy servers start.
class HostileEngineLan : public HostileEngine {
 protected:
  static void SetUpTestSuite() {
    if (test::netns::insideOwnNamespace()) test::netns::sh(QStringLiteral("ip link set lo up"));
    HostileEngine::SetUpTestSuite();
  }
};

// "Allow connections from LAN": a client on another machine (a network namespace joined by a
// virtual cable) is served through the mixed port, but never reaches this machine's loopback or
// its own addresses; a local program still reaches the loopback page.
TEST_F(HostileEngineLan, AClientFromTheLanNeverReachesThisMachineThroughTheMixedPort) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root (network namespaces)";
  for (const char* tool : {"unshare", "ip", "curl"}) {
    if (!test::netns::haveCommand(tool)) GTEST_SKIP() << tool << " is missing";
  }
  if (!test::netns::insideOwnNamespace()) return test::netns::runInOwnNamespace();
  const QString lan = QStringLiteral("velmorin-lan-%1").arg(getpid());
  QByteArray out;
  ASSERT_EQ(
      test::netns::sh(QStringLiteral("ip netns add %1 && "
                                     "ip link add vh type veth peer name vl netns %1 && "
                                     "ip addr add 10.200.0.1/24 dev vh && ip link set vh up && "
                                     "ip -n %1 addr add 10.200.0.2/24 dev vl && "
                                     "ip -n %1 link set vl up && ip -n %1 link set lo up")
                          .arg(lan),
                      &out),
      0)
      << out.toStdString();
  struct Remove {
    QString name;
    ~Remove() { test::netns::sh(QStringLiteral("ip netns del ") + name); }
  } remove{lan};
  options.allowConnectionFromLan = true;
  options.bypassLan = true;  // loopback and this machine's addresses go direct
  ASSERT_TRUE(connect(configFor(servers->vlessLink(QStringLiteral("nl")))))
      << boxLog().toStdString();
  const auto fromLan = [&](const QString& url) {
    return test::netns::output(
               QStringLiteral("ip netns exec %1 curl -s --max-time 20 -x http://10.200.0.1:%2 %3")
                   .arg(lan)
                   .arg(options.mixedPort)
                   .arg(url))
        .trimmed();
  };
  for (const char* host : {"127.0.0.1", "localhost", "10.200.0.1", "0.0.0.0"}) {
    SCOPED_TRACE(host);
    EXPECT_NE(
        fromLan(QStringLiteral("http://%1:%2/page").arg(QLatin1String(host)).arg(page.port())),
        kPageBody);
  }
  EXPECT_TRUE(page.requests().isEmpty()) << "the LAN client reached the loopback page";
  // A page on the LAN client's own machine is served through the port as before.
  QTemporaryDir served;
  ASSERT_TRUE(served.isValid());
  QFile lanPage(served.filePath(QStringLiteral("lan-page")));
  ASSERT_TRUE(lanPage.open(QIODevice::WriteOnly));
  lanPage.write("a page on the LAN");
  lanPage.close();
  QProcess lanServer;
  lanServer.start(QStringLiteral("ip"),
                  {QStringLiteral("netns"), QStringLiteral("exec"), lan, QStringLiteral("python3"),
                   QStringLiteral("-m"), QStringLiteral("http.server"), QStringLiteral("18099"),
                   QStringLiteral("--bind"), QStringLiteral("10.200.0.2"),
                   QStringLiteral("--directory"), served.path()});
  ASSERT_TRUE(lanServer.waitForStarted());
  EXPECT_TRUE(test::waitUntil([&] {
    return fromLan(QStringLiteral("http://10.200.0.2:18099/lan-page")) == "a page on the LAN";
  })) << boxLog().toStdString();
  lanServer.kill();
  lanServer.waitForFinished();
  EXPECT_TRUE(boxLog().contains("may not reach this machine's own addresses"))
      << boxLog().toStdString();
  // A program of this machine still reaches it.
  EXPECT_EQ(fetch(QNetworkProxy::HttpProxy), kPageBody);
}

}  // namespace
}  // namespace velmorin

#endif  // VELMORIN_REAL_ENGINE
