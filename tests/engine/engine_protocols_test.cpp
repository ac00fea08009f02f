// The real engine against more kinds of proxy server on loopback: shadowsocks with the plugins a
// server can run (ss-server with Debian's plugin programs, each side independent of ours), the
// shadowsocks 2022 ciphers, the two QUIC proxy generations and TUIC against servers of our own
// (tests/peers/ss2022, tests/peers/hysteria, tests/peers/tuic), and the UDP time-out of each kind
// that carries UDP.
#ifdef VELMORIN_REAL_ENGINE

#include "build_paths.h"
#include "engine/real_engine_fixture.h"
#include "features/config/data/dynamic_config_service.h"
#include "support/wait.h"

#include <nlohmann/json.hpp>

#include <QNetworkDatagram>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QUdpSocket>
#include <QUrl>
#include <QUuid>
#include <QtEndian>

#include <functional>

#include <gtest/gtest.h>

namespace velmorin {
namespace {

using test::await;
using test::freePort;
using test::kPageBody;
using Json = nlohmann::ordered_json;

constexpr char kPassword[] = "plugin-test-password";

/// A server program on a free loopback port; its output kept for the checks.
class ServerProcess {
 public:
  ServerProcess(const QString& program, const std::function<QStringList(quint16)>& arguments)
      : port(freePort()) {
    process_.setProcessChannelMode(QProcess::MergedChannels);
    QObject::connect(&process_, &QProcess::readyRead, [this] { output_ += process_.readAll(); });
    process_.start(program, arguments(port));
  }
  ~ServerProcess() {
    process_.terminate();
    if (!process_.waitForFinished(5000)) process_.kill();
  }
  bool up() {
    return test::waitUntil([&] {
      QTcpSocket probe;
      probe.connectToHost(QHostAddress::LocalHost, port);
      return probe.waitForConnected(200);
    });
  }
  /// Waits until the server printed `text` (servers without a TCP port say when they listen).
  bool said(const QByteArray& text) {
    return test::waitUntil([&] { return log().contains(text); });
  }
  QByteArray log() {
    output_ += process_.readAll();
    return output_;
  }
  const quint16 port;

 private:
  QProcess process_;
  QByteArray output_;
};

/// ss-server (aes-256-gcm) behind the server side of a plugin.
std::unique_ptr<ServerProcess> pluginServer(const QString& plugin, const QString& options) {
  return std::make_unique<ServerProcess>(QStringLiteral("ss-server"), [&](quint16 port) {
    return QStringList{
        "-s",          "127.0.0.1", "-p",   QString::number(port), "-k",    kPassword, "-m",
        "aes-256-gcm", "--plugin",  plugin, "--plugin-opts",       options, "-v"};
  });
}

/// Our shadowsocks 2022 server: `method` with the user's `key` and, if given, an identity key.
std::unique_ptr<ServerProcess> ss2022Server(const QString& method, const QString& key,
                                            const QString& identity) {
  return std::make_unique<ServerProcess>(
      QString::fromUtf8(build_paths::kSs2022Server), [&](quint16 port) {
        QStringList arguments{
            "-listen", QStringLiteral("127.0.0.1:%1").arg(port), "-method", method, "-key", key};
        if (!identity.isEmpty()) arguments << "-identity" << identity;
        return arguments;
      });
}

/// Our QUIC proxy server of protocol generation `version` with `password` and, if given, the
/// obfuscation key `obfs`; it listens on UDP, so it is up once it says so.
std::unique_ptr<ServerProcess> hysteriaServer(int version, const QString& password,
                                              const QString& obfs = {}) {
  auto server = std::make_unique<ServerProcess>(
      QString::fromUtf8(build_paths::kHysteriaServer), [&](quint16 port) {
        QStringList arguments{"-listen",   QStringLiteral("127.0.0.1:%1").arg(port),
                              "-version",  QString::number(version),
                              "-password", password};
        if (!obfs.isEmpty()) arguments << "-obfs" << obfs;
        return arguments;
      });
  EXPECT_TRUE(test::waitUntil([&] { return server->log().contains("listening"); }))
      << server->log().toStdString();
  return server;
}

/// Our TUIC server with the user `uuid` and `password`, presenting the loopback servers'
/// certificate for "localhost"; with `udp` false it takes UDP packets and never answers them.
std::unique_ptr<ServerProcess> tuicServer(const QString& uuid, const QString& password,
                                          const QString& cert, const QString& key,
                                          bool udp = true) {
  return std::make_unique<ServerProcess>(
      QString::fromUtf8(build_paths::kTuicServer), [&](quint16 port) {
        return QStringList{"-listen",
                           QStringLiteral("127.0.0.1:%1").arg(port),
                           "-uuid",
                           uuid,
                           "-password",
                           password,
                           "-cert",
                           cert,
                           "-key",
                           key,
                           QStringLiteral("-udp=%1").arg(udp ? "true" : "false")};
      });
}

/// A DNS server of our own on loopback: it answers every query with one A record, 127.0.0.7.
class DnsServer {
 public:
  DnsServer() {
    socket.bind(QHostAddress::LocalHost, 0);
    QObject::connect(&socket, &QUdpSocket::readyRead, [this] {
      while (socket.hasPendingDatagrams()) {
        const QNetworkDatagram query = socket.receiveDatagram();
        QByteArray answer = query.data();
        if (answer.size() < 12) continue;
        answer[2] = char(0x81), answer[3] = char(0x80),
        answer[7] = 1;  // a response with one answer
        answer += QByteArray::fromHex("c00c000100010000003c00047f000007");
        socket.writeDatagram(answer, query.senderAddress(), quint16(query.senderPort()));
      }
    });
  }
  QUdpSocket socket;
};

class ProtocolsQuicEngine : public test::RealEngineFixture {
 protected:
  /// The client's configuration for the server of a share link, its outbound's tag kept.
  QString configFor(const QString& link) {
    const ServerEntity server(QStringLiteral("1"), QStringLiteral("Land"), QStringLiteral("City1"),
                              link);
    const QString config = DynamicConfigService().generateConfig(
        {server}, ServerEntity(QStringLiteral("AUTO"), {}, {}, {}), QStringLiteral("Auto"));
    const Json parsed = Json::parse(config.toStdString());
    for (const Json& o : parsed["outbounds"]) {
      if (o["type"] == "shadowsocks" || o["type"] == "hysteria2" || o["type"] == "hysteria" ||
          o["type"] == "tuic")
        tag = QString::fromStdString(o["tag"].get<std::string>());
    }
    return config;
  }
  /// A link to an aes-256-gcm server at `port` behind `plugin` with `options`.
  QString pluginConfig(quint16 port, const char* password, const char* plugin,
                       const char* options) {
    const QByteArray user = QByteArray("aes-256-gcm:") + password;
    const QByteArray pluginValue = QByteArray(plugin) + (*options ? ";" : "") + options;
    return configFor(QStringLiteral("ss://%1@127.0.0.1:%2/?plugin=%3#server")
                         .arg(QString::fromLatin1(user.toBase64(QByteArray::Base64UrlEncoding |
                                                                QByteArray::OmitTrailingEquals)),
                              QString::number(port),
                              QString::fromLatin1(pluginValue.toPercentEncoding())));
  }
  /// A link to a 2022 server at `port` (plain user info: "method:keys").
  QString ss2022Config(quint16 port, const QString& method, const QString& password) {
    return configFor(QStringLiteral("ss://%1:%2@127.0.0.1:%3#server")
                         .arg(method, QString::fromLatin1(password.toUtf8().toPercentEncoding()),
                              QString::number(port)));
  }
  /// A link to our QUIC proxy server at `port`: generation `version`, `password`, and the
  /// obfuscation key `obfs` when given; the server's certificate is its own.
  QString hysteriaConfig(int version, quint16 port, const QString& password,
                         const QString& obfs = {}) {
    const QString secret = QString::fromLatin1(QUrl::toPercentEncoding(password));
    const QString key = QString::fromLatin1(QUrl::toPercentEncoding(obfs));
    if (version == 2) {
      QString link = QStringLiteral("hysteria2://%1@127.0.0.1:%2/?insecure=1&sni=127.0.0.1")
                         .arg(secret, QString::number(port));
      if (!obfs.isEmpty()) link += QStringLiteral("&obfs=salamander&obfs-password=") + key;
      return configFor(link + QStringLiteral("&down=100#server"));
    }
    QString link = QStringLiteral(
                       "hysteria://127.0.0.1:%1/?auth=%2&insecure=1&peer=127.0.0.1&upmbps=50&"
                       "downmbps=100")
                       .arg(QString::number(port), secret);
    if (!obfs.isEmpty()) link += QStringLiteral("&obfs=xplus&obfsParam=") + key;
    return configFor(link + QStringLiteral("#server"));
  }
  /// A link to a TUIC server at `port`; `query` adds the link's options.
  QString tuicConfig(quint16 port, const QString& uuid, const QString& password,
                     const QString& query) {
    return configFor(QStringLiteral("tuic://%1:%2@127.0.0.1:%3?sni=localhost&alpn=h3%4#server")
                         .arg(uuid, password, QString::number(port), query));
  }
  /// The engine's own configuration for the server of `minimal` alone, run as it is: the mixed
  /// port with the UDP time-out `udpTimeout`.
  QString asIsWithUdpTimeout(const QString& minimal, const char* udpTimeout) {
    const Json parsed = Json::parse(minimal.toStdString());
    Json server;
    for (const Json& o : parsed["outbounds"]) {
      if (o.value("tag", "") == tag.toStdString()) server = o;
    }
    const Json full = {
        {"log", {{"level", "info"}, {"output", "box.log"}}},
        {"inbounds", Json::array({{{"type", "mixed"},
                                   {"tag", "mixed-in"},
                                   {"listen", "127.0.0.1"},
                                   {"listen_port", options.mixedPort},
                                   {"udp_timeout", udpTimeout}}})},
        {"outbounds", Json::array({server, {{"type", "direct"}, {"tag", "direct"}}})},
        {"route", {{"final", tag.toStdString()}}}};
    options.executeConfigAsIs = true;
    return QString::fromStdString(full.dump());
  }
  /// The local port the plugin of the last run served, from the engine's log.
  quint16 pluginPort() const {
    const auto match = QRegularExpression(QStringLiteral(R"(plugin \S+ on 127\.0\.0\.1:(\d+))"))
                           .match(QString::fromUtf8(boxLog()));
    return match.hasMatch() ? quint16(match.captured(1).toUInt()) : 0;
  }
  /// The reason the automatic group gives for the server after a test round.
  QString reasonAfterTest() {
    QList<SingboxOutboundGroup> groups;
    auto sub =
        engine->watchGroups().listen([&](const QList<SingboxOutboundGroup>& g) { groups = g; });
    EXPECT_TRUE(await(engine->urlTest(QStringLiteral("auto")).run()).isRight());
    QString reason;
    (void)test::waitUntil([&] {
      for (const auto& g : groups) {
        for (const auto& item : g.items()) {
          if (g.tag() == QLatin1String("auto") && item.tag() == tag)
            reason = item.reason().value_or(QString());
        }
      }
      return !reason.isEmpty();
    });
    return reason;
  }
  /// A SOCKS5 UDP association of the mixed port; it lasts as long as this object.
  struct SocksUdp {
    explicit SocksUdp(quint16 mixedPort) {
      control.connectToHost(QHostAddress::LocalHost, mixedPort);
      if (!control.waitForConnected(5000)) return;
      const auto exchange = [&](const QByteArray& out, qint64 answerSize) {
        control.write(out);
        QByteArray in;
        while (in.size() < answerSize && control.waitForReadyRead(5000)) in += control.readAll();
        return in;
      };
      if (exchange(QByteArray::fromHex("050100"), 2) != QByteArray::fromHex("0500")) return;
      const QByteArray reply = exchange(QByteArray::fromHex("05030001000000000000"), 10);
      if (reply.size() != 10 || reply.left(2) != QByteArray::fromHex("0500")) return;
      relay = QHostAddress(qFromBigEndian<quint32>(reply.constData() + 4));
      relayPort = qFromBigEndian<quint16>(reply.constData() + 8);
      client.bind(QHostAddress::LocalHost, 0);
    }
    /// Sends a DNS query for example.test to 127.0.0.1:`port`; false without an association.
    bool query(quint16 port) {
      if (relayPort == 0) return false;
      QByteArray datagram = QByteArray::fromHex("000000017f000001");
      datagram += char(port >> 8), datagram += char(port & 0xff);
      datagram +=
          QByteArray::fromHex("abcd01000001000000000000076578616d706c6504746573740000010001");
      return client.writeDatagram(datagram, relay, relayPort) == datagram.size();
    }
    /// The answer's DNS message, or empty when none came within `wait` ms.
    QByteArray answer(int wait) {
      if (!QTest::qWaitFor([&] { return client.hasPendingDatagrams(); }, wait)) return {};
      return client.receiveDatagram().data().mid(10);
    }
    QTcpSocket control;
    QUdpSocket client;
    QHostAddress relay;
    quint16 relayPort = 0;
  };
  /// A DNS query for example.test sent to `dns` through the mixed port's SOCKS5 UDP relay: the
  /// answer's DNS message, or empty when none came within `wait` ms.
  QByteArray dnsThroughSocks(const DnsServer& dns, int wait = int(test::kWaitLimit.count())) {
    SocksUdp association(options.mixedPort);
    if (!association.query(dns.socket.localPort())) return {};
    return association.answer(wait);
  }
  QString tag;  // the server's outbound tag in the last configuration
};

TEST_F(ProtocolsQuicEngine, ShadowsocksPluginsCarryTrafficToIndependentServersAndStopWithTheRun) {
  struct Case {
    const char* name;
    const char* serverPlugin;
    const char* serverOptions;
    const char* plugin;
    const char* options;
  };
  const Case cases[] = {
      {"v2ray-plugin, WebSocket", "ss-v2ray-plugin", "server", "v2ray-plugin",
       "host=cdn.example.test"},
      {"obfs-local, HTTP", "obfs-server", "obfs=http", "obfs-local",
       "obfs=http;obfs-host=www.example.test"},
      {"obfs-local, TLS", "obfs-server", "obfs=tls", "obfs-local",
       "obfs=tls;obfs-host=www.example.test"},
  };
  const QByteArray pagePort = QByteArray::number(page.port());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto server =
        pluginServer(QString::fromLatin1(c.serverPlugin), QString::fromLatin1(c.serverOptions));
    ASSERT_TRUE(server->up()) << server->log().toStdString();
    ASSERT_TRUE(connect(pluginConfig(server->port, kPassword, c.plugin, c.options)))
        << boxLog().toStdString();
    const quint16 local = pluginPort();
    ASSERT_NE(local, 0) << boxLog().toStdString();
    EXPECT_EQ(fetch(QNetworkProxy::HttpProxy), kPageBody) << boxLog().toStdString();
    EXPECT_EQ(fetch(QNetworkProxy::Socks5Proxy), kPageBody) << boxLog().toStdString();
    EXPECT_TRUE(test::waitUntil([&] { return server->log().contains(pagePort); }))
        << server->log().toStdString();
    ASSERT_TRUE(disconnect());
    // The plugin ended with the run: its local port is closed.
    EXPECT_TRUE(test::waitUntil([&] {
      QTcpSocket probe;
      probe.connectToHost(QHostAddress::LocalHost, local);
      return !probe.waitForConnected(500);
    }));
  }
}

TEST_F(ProtocolsQuicEngine, ShadowsocksPluginWithAWrongPasswordFailsWithItsReason) {
  auto server = pluginServer(QStringLiteral("obfs-server"), QStringLiteral("obfs=http"));
  ASSERT_TRUE(server->up()) << server->log().toStdString();
  ASSERT_TRUE(connect(pluginConfig(server->port, "not-the-password", "obfs-local", "obfs=http")))
      << boxLog().toStdString();
  EXPECT_EQ(reasonAfterTest(),
            QStringLiteral("the server answered, but the test request through it failed"))
      << boxLog().toStdString();
  EXPECT_NE(fetch(QNetworkProxy::HttpProxy), kPageBody);
  ASSERT_TRUE(disconnect());
}

TEST_F(ProtocolsQuicEngine, AnUnknownPluginLeavesTheServerOutWithItsReason) {
  // An unknown plugin leaves the server out with its reason; the run cannot start without it.
  EXPECT_FALSE(connect(pluginConfig(freePort(), kPassword, "kcptun", "")));
  EXPECT_TRUE(
      boxLog().contains("left out: the option plugin \"kcptun\" is not supported by this engine"))
      << boxLog().toStdString();
}

TEST_F(ProtocolsQuicEngine, HysteriaWithoutBothRatesIsLeftOutWithItsReason) {
  // Its servers refuse a hello whose rates are 0; the engine leaves such a server out instead.
  for (const char* rates : {"", "&upmbps=50", "&downmbps=100"}) {
    SCOPED_TRACE(rates);
    EXPECT_FALSE(
        connect(configFor(QStringLiteral("hysteria://127.0.0.1:%1/?auth=x&insecure=1%2#server")
                              .arg(freePort())
                              .arg(QLatin1String(rates)))));
    EXPECT_TRUE(
        boxLog().contains("left out: a hysteria server without up_mbps and down_mbps is "
                          "not supported by this engine"))
        << boxLog().toStdString();
  }
}

/// A new random key of `size` bytes in Base64, as the 2022 ciphers take their keys.
QString randomKey(int size) {
  QByteArray key(size, Qt::Uninitialized);
  QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(key.data()), size / 4);
  return QString::fromLatin1(key.toBase64());
}
const QString kKey16 = randomKey(16), kKey32 = randomKey(32), kIdentity32 = randomKey(32);

TEST_F(ProtocolsQuicEngine, Shadowsocks2022CarriesTcpAndUdpToOurServer) {
  struct Case {
    const char* method;
    QString key;       // the user's key, the server's -key
    QString identity;  // the server's identity key, or empty
  };
  const Case cases[] = {
      {"2022-blake3-aes-128-gcm", kKey16, {}},
      {"2022-blake3-aes-256-gcm", kKey32, {}},
      {"2022-blake3-chacha20-poly1305", kKey32, {}},
      {"2022-blake3-aes-256-gcm", kKey32, kIdentity32},  // the password is "identity:user"
  };
  const QByteArray pagePort = QByteArray::number(page.port());
  DnsServer dns;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + (c.identity.isEmpty() ? "" : " with an identity key"));
    auto server = ss2022Server(QString::fromLatin1(c.method), c.key, c.identity);
    ASSERT_TRUE(server->up()) << server->log().toStdString();
    const QString password = c.identity.isEmpty() ? c.key : c.identity + ':' + c.key;
    ASSERT_TRUE(connect(ss2022Config(server->port, QString::fromLatin1(c.method), password)))
        << boxLog().toStdString();
    EXPECT_EQ(fetch(QNetworkProxy::HttpProxy), kPageBody)
        << boxLog().toStdString() << server->log().toStdString();
    EXPECT_EQ(fetch(QNetworkProxy::Socks5Proxy), kPageBody) << boxLog().toStdString();
    EXPECT_TRUE(server->log().contains("tcp 127.0.0.1:" + pagePort)) << server->log().toStdString();
    const QByteArray answer = dnsThroughSocks(dns);
    EXPECT_EQ(answer.left(2), QByteArray::fromHex("abcd")) << server->log().toStdString();
    EXPECT_EQ(answer.right(4), QByteArray::fromHex("7f000007"));
    EXPECT_TRUE(
        server->log().contains("udp 127.0.0.1:" + QByteArray::number(dns.socket.localPort())))
        << server->log().toStdString();
    EXPECT_FALSE(server->log().contains("refused")) << server->log().toStdString();
    ASSERT_TRUE(disconnect());
  }
}

TEST_F(ProtocolsQuicEngine, Shadowsocks2022WithAWrongKeyFailsWithItsReason) {
  auto server = ss2022Server(QStringLiteral("2022-blake3-aes-256-gcm"), kKey32, {});
  ASSERT_TRUE(server->up()) << server->log().toStdString();
  ASSERT_TRUE(
      connect(ss2022Config(server->port, QStringLiteral("2022-blake3-aes-256-gcm"), kIdentity32)))
      << boxLog().toStdString();
  EXPECT_EQ(reasonAfterTest(),
            QStringLiteral("the server answered, but the test request through it failed"))
      << boxLog().toStdString();
  EXPECT_NE(fetch(QNetworkProxy::HttpProxy), kPageBody);
  EXPECT_TRUE(server->log().contains("refused the header does not decrypt"))
      << server->log().toStdString();
  ASSERT_TRUE(disconnect());
}

TEST_F(ProtocolsQuicEngine, Shadowsocks2022KeysOfTheWrongLengthLeaveTheRunWithItsReason) {
  // A 16-byte key for a 32-byte cipher: the run does not start, and says why.
  EXPECT_FALSE(
      connect(ss2022Config(freePort(), QStringLiteral("2022-blake3-aes-256-gcm"), kKey16)));
  EXPECT_TRUE(boxLog().contains("the password must be 32 bytes in Base64"))
      << boxLog().toStdString();
}

TEST_F(ProtocolsQuicEngine, QuicProxiesCarryTcpAndUdpToOurServer) {
  struct Case {
    int version;
    const char* obfs;  // the obfuscation key, or empty
  };
  const Case cases[] = {{2, ""}, {2, "salamander-key"}, {1, ""}, {1, "xplus-key"}};
  const QByteArray pagePort = QByteArray::number(page.port());
  DnsServer dns;
  for (const Case& c : cases) {
    SCOPED_TRACE("generation " + std::to_string(c.version) + (*c.obfs ? ", obfuscated" : ""));
    const QString password = QStringLiteral("quic pass/word");
    auto server = hysteriaServer(c.version, password, QString::fromLatin1(c.obfs));
    ASSERT_TRUE(
        connect(hysteriaConfig(c.version, server->port, password, QString::fromLatin1(c.obfs))))
        << boxLog().toStdString();
    EXPECT_EQ(fetch(QNetworkProxy::HttpProxy), kPageBody)
        << boxLog().toStdString() << server->log().toStdString();
    EXPECT_EQ(fetch(QNetworkProxy::Socks5Proxy), kPageBody) << boxLog().toStdString();
    EXPECT_TRUE(server->log().contains("auth ok")) << server->log().toStdString();
    EXPECT_TRUE(server->log().contains("tcp 127.0.0.1:" + pagePort)) << server->log().toStdString();
    const QByteArray answer = dnsThroughSocks(dns);
    EXPECT_EQ(answer.left(2), QByteArray::fromHex("abcd"))
        << boxLog().toStdString() << server->log().toStdString();
    EXPECT_EQ(answer.right(4), QByteArray::fromHex("7f000007"));
    EXPECT_TRUE(
        server->log().contains("udp 127.0.0.1:" + QByteArray::number(dns.socket.localPort())))
        << server->log().toStdString();
    EXPECT_FALSE(server->log().contains("refused")) << server->log().toStdString();
    ASSERT_TRUE(disconnect());
  }
}

TEST_F(ProtocolsQuicEngine, QuicProxiesWithAWrongPasswordFailWithTheirReason) {
  struct Case {
    int version;
    const char* reason;  // what the user reads
  };
  const Case cases[] = {
      {2, "the server refused the password (HTTP status 404)"},
      {1, "the server refused the authentication: wrong authentication string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("generation " + std::to_string(c.version));
    auto server = hysteriaServer(c.version, QStringLiteral("the-password"));
    ASSERT_TRUE(connect(hysteriaConfig(c.version, server->port, QStringLiteral("not-it"))))
        << boxLog().toStdString();
    EXPECT_EQ(reasonAfterTest(), QString::fromLatin1(c.reason)) << boxLog().toStdString();
    EXPECT_NE(fetch(QNetworkProxy::HttpProxy), kPageBody);
    EXPECT_TRUE(server->log().contains("refused")) << server->log().toStdString();
    EXPECT_FALSE(server->log().contains("tcp ")) << server->log().toStdString();
    ASSERT_TRUE(disconnect());
  }
}

TEST_F(ProtocolsQuicEngine, QuicProxyWithAnotherObfuscationKeyIsReportedAsNotAnswering) {
  // The server drops every packet it cannot read, so the client sees no answer at all.
  auto server = hysteriaServer(2, QStringLiteral("the-password"), QStringLiteral("server-key"));
  ASSERT_TRUE(connect(hysteriaConfig(2, server->port, QStringLiteral("the-password"),
                                     QStringLiteral("client-key"))))
      << boxLog().toStdString();
  EXPECT_EQ(reasonAfterTest(), QStringLiteral("the server did not answer"))
      << boxLog().toStdString();
  EXPECT_FALSE(server->log().contains("auth ok")) << server->log().toStdString();
  ASSERT_TRUE(disconnect());
}

const QString kTuicUuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
constexpr char kTuicPassword[] = "tuic-test-password";

TEST_F(ProtocolsQuicEngine, TuicCarriesTcpAndUdpInBothRelayModesToOurServer) {
  struct Case {
    const char* mode;
    const char* congestion;
    bool replaced;  // the congestion control is not offered, the default runs with a log line
  };
  const Case cases[] = {{"native", "cubic", false}, {"quic", "bbr", true}};
  const QByteArray pagePort = QByteArray::number(page.port());
  DnsServer dns;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    auto server = tuicServer(kTuicUuid, QString::fromLatin1(kTuicPassword),
                             servers->certificateFile(), servers->keyFile());
    ASSERT_TRUE(server->said("listening")) << server->log().toStdString();
    ASSERT_TRUE(connect(tuicConfig(server->port, kTuicUuid, QString::fromLatin1(kTuicPassword),
                                   QStringLiteral("&udp_relay_mode=%1&congestion_control=%2")
                                       .arg(QLatin1String(c.mode), QLatin1String(c.congestion)))))
        << boxLog().toStdString();
    EXPECT_EQ(fetch(QNetworkProxy::HttpProxy), kPageBody)
        << boxLog().toStdString() << server->log().toStdString();
    EXPECT_EQ(fetch(QNetworkProxy::Socks5Proxy), kPageBody) << boxLog().toStdString();
    EXPECT_TRUE(server->log().contains("authenticated")) << server->log().toStdString();
    EXPECT_TRUE(server->log().contains("tcp 127.0.0.1:" + pagePort)) << server->log().toStdString();
    const QByteArray answer = dnsThroughSocks(dns);
    EXPECT_EQ(answer.left(2), QByteArray::fromHex("abcd")) << server->log().toStdString();
    EXPECT_EQ(answer.right(4), QByteArray::fromHex("7f000007"));
    EXPECT_TRUE(server->log().contains(
        "udp 127.0.0.1:" + QByteArray::number(dns.socket.localPort()) + ' ' + c.mode))
        << server->log().toStdString();
    EXPECT_EQ(boxLog().contains(QByteArray("congestion control \"") + c.congestion +
                                "\" is not offered here; cubic is used"),
              c.replaced)
        << boxLog().toStdString();
    ASSERT_TRUE(disconnect());
  }
}

TEST_F(ProtocolsQuicEngine, TuicWithAWrongPasswordOrUuidFailsWithItsReason) {
  struct Case {
    const char* name;
    QString uuid;
    QString password;
  };
  const Case cases[] = {
      {"wrong password", kTuicUuid, QStringLiteral("not-the-password")},
      {"wrong UUID", QUuid::createUuid().toString(QUuid::WithoutBraces),
       QString::fromLatin1(kTuicPassword)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto server = tuicServer(kTuicUuid, QString::fromLatin1(kTuicPassword),
                             servers->certificateFile(), servers->keyFile());
    ASSERT_TRUE(server->said("listening")) << server->log().toStdString();
    ASSERT_TRUE(connect(tuicConfig(server->port, c.uuid, c.password, {})))
        << boxLog().toStdString();
    EXPECT_EQ(reasonAfterTest(),
              QStringLiteral("the server closed the connection: authentication failed"))
        << boxLog().toStdString();
    EXPECT_NE(fetch(QNetworkProxy::HttpProxy), kPageBody);
    EXPECT_TRUE(server->log().contains("refused authentication failed"))
        << server->log().toStdString();
    ASSERT_TRUE(disconnect());
  }
}

TEST_F(ProtocolsQuicEngine, UdpThroughAServerThatNeverAnswersItEndsWithItsReasonAtTheTimeOut) {
  // Each server carries TCP but leaves UDP unanswered; the mixed port's UDP time-out is 2 s.
  struct Case {
    const char* name;
    std::function<std::unique_ptr<ServerProcess>()> server;
    std::function<QString(quint16)> link;
    const char* serverSaw;  // what the server prints for the packet, if it prints anything
  };
  const QString key = randomKey(32);
  const auto tuic = [&](const char* mode) {
    return Case{mode,
                [&] {
                  return tuicServer(kTuicUuid, QString::fromLatin1(kTuicPassword),
                                    servers->certificateFile(), servers->keyFile(), false);
                },
                [this, mode](quint16 port) {
                  return tuicConfig(port, kTuicUuid, QString::fromLatin1(kTuicPassword),
                                    QStringLiteral("&udp_relay_mode=") + QLatin1String(mode));
                },
                "udp 127.0.0.1:"};
  };
  const Case cases[] = {
      {"shadowsocks (ss-server without UDP)",
       [] {
         return std::make_unique<ServerProcess>(QStringLiteral("ss-server"), [](quint16 port) {
           return QStringList{"-s", "127.0.0.1", "-p", QString::number(port),
                              "-k", kPassword,   "-m", "aes-256-gcm"};
         });
       },
       [this](quint16 port) {
         const QByteArray user = QByteArray("aes-256-gcm:") + kPassword;
         return configFor(
             QStringLiteral("ss://%1@127.0.0.1:%2#server")
                 .arg(QString::fromLatin1(user.toBase64(QByteArray::Base64UrlEncoding |
                                                        QByteArray::OmitTrailingEquals)),
                      QString::number(port)));
       },
       nullptr},
      {"shadowsocks 2022 (our server without UDP)",
       [&] {
         return std::make_unique<ServerProcess>(
             QString::fromUtf8(build_paths::kSs2022Server), [&](quint16 port) {
               return QStringList{"-listen",   QStringLiteral("127.0.0.1:%1").arg(port),
                                  "-method",   "2022-blake3-aes-256-gcm",
                                  "-key",      key,
                                  "-udp=false"};
             });
       },
       [&](quint16 port) {
         return ss2022Config(port, QStringLiteral("2022-blake3-aes-256-gcm"), key);
       },
       nullptr},
      tuic("native"),
      tuic("quic"),
  };
  DnsServer dns;
  const QByteArray dnsPort = QByteArray::number(dns.socket.localPort());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto server = c.server();
    // The TUIC server has no TCP port to probe: it says when it listens.
    ASSERT_TRUE(c.serverSaw ? server->said("listening") : server->up())
        << server->log().toStdString();
    ASSERT_TRUE(connect(asIsWithUdpTimeout(c.link(server->port), "2s"))) << boxLog().toStdString();
    EXPECT_EQ(fetch(QNetworkProxy::Socks5Proxy), kPageBody) << boxLog().toStdString();
    const QByteArray reason = "no UDP answer from 127.0.0.1:" + dnsPort + " within 2 s";
    const qsizetype before = boxLog().count(reason);
    SocksUdp association(options.mixedPort);
    ASSERT_TRUE(association.query(dns.socket.localPort()));
    EXPECT_TRUE(test::waitUntil([&] { return boxLog().count(reason) > before; }))
        << boxLog().toStdString();
    EXPECT_TRUE(association.answer(0).isEmpty());
    if (c.serverSaw) {
      EXPECT_TRUE(server->said(c.serverSaw + dnsPort)) << server->log().toStdString();
    }
    ASSERT_TRUE(disconnect());
    options.executeConfigAsIs = false;
  }
}

}  // namespace
}  // namespace velmorin

#endif  // VELMORIN_REAL_ENGINE
