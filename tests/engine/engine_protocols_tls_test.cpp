// The real engine's own transports and TLS fingerprints, end to end on loopback: TLS with a
// browser's ClientHello and HTTP/2 without TLS against Debian's v2ray, gRPC and HTTP upgrade
// against a small server of our own (tests/servers/transport_server) that hands the carried
// bytes to v2ray's plain VLESS inbound.
#ifdef VELMORIN_REAL_ENGINE

#include "engine/real_engine_fixture.h"
#include "features/config/data/dynamic_config_service.h"

#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <sys/prctl.h>

#include <csignal>

namespace velmorin {
namespace {

using test::await;
using test::freePort;
using test::kPageBody;
using Json = nlohmann::ordered_json;

constexpr qint64 kTimeoutDelay = 65535;
constexpr const char* kService = "tunnel-svc";

class ProtocolsTls : public test::RealEngineFixture {
 protected:
  void SetUp() override {
    RealEngineFixture::SetUp();
    ASSERT_TRUE(dir_.isValid());
    const QString cert = servers->certificateFile();
    const QString key = QFileInfo(cert).dir().filePath(QStringLiteral("key.pem"));
    // v2ray: VLESS over HTTP/2 without TLS, over WebSocket+TLS, and plain VLESS for our
    // transport server.
    const Json client = Json::array({{{"id", testing::LoopbackProxies::kUuid}}});
    const Json config = {
        {"log", {{"loglevel", "warning"}}},
        {"inbounds",
         Json::array(
             {{{"listen", "127.0.0.1"},
               {"port", h2cPort},
               {"protocol", "vless"},
               {"settings", {{"clients", client}, {"decryption", "none"}}},
               {"streamSettings",
                {{"network", "http"},
                 {"httpSettings", {{"path", "/h2"}, {"host", Json::array({"localhost"})}}}}}},
              {{"listen", "127.0.0.1"},
               {"port", wsPort},
               {"protocol", "vless"},
               {"settings", {{"clients", client}, {"decryption", "none"}}},
               {"streamSettings",
                {{"network", "ws"},
                 {"wsSettings", {{"path", "/ws"}}},
                 {"security", "tls"},
                 {"tlsSettings",
                  {{"certificates", Json::array({{{"certificateFile", cert.toStdString()},
                                                  {"keyFile", key.toStdString()}}})}}}}}},
              {{"listen", "127.0.0.1"},
               {"port", plainPort},
               {"protocol", "vless"},
               {"settings", {{"clients", client}, {"decryption", "none"}}}}})},
        {"outbounds", Json::array({{{"protocol", "freedom"}}})}};
    QFile file(dir_.filePath(QStringLiteral("v2ray.json")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray::fromStdString(config.dump()));
    file.close();
    start(v2ray_, QStringLiteral("v2ray"), {QStringLiteral("-config"), file.fileName()});
    const QString bin = QCoreApplication::applicationDirPath();
    start(transport_, QDir(bin).filePath(QStringLiteral("velmorin_transport_server")),
          {QStringLiteral("-forward"), QStringLiteral("127.0.0.1:%1").arg(plainPort),
           QStringLiteral("-service"), QLatin1String(kService), QStringLiteral("-grpc"),
           QStringLiteral("127.0.0.1:%1").arg(grpcPort), QStringLiteral("-grpc-tls"),
           QStringLiteral("127.0.0.1:%1").arg(grpcTlsPort), QStringLiteral("-cert"), cert,
           QStringLiteral("-key"), key, QStringLiteral("-upgrade"),
           QStringLiteral("127.0.0.1:%1").arg(upgradePort), QStringLiteral("-upgrade-path"),
           QStringLiteral("/up")});
    const auto listens = [](quint16 port) {
      QTcpSocket probe;
      probe.connectToHost(QHostAddress::LocalHost, port);
      return probe.waitForConnected(200);
    };
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          return listens(h2cPort) && listens(wsPort) && listens(plainPort) && listens(grpcPort) &&
                 listens(grpcTlsPort) && listens(upgradePort);
        },
        15000))
        << v2ray_.readAll().toStdString() << transport_.readAll().toStdString();
  }

  void TearDown() override {
    RealEngineFixture::TearDown();
    for (QProcess* p : {&v2ray_, &transport_}) {
      p->terminate();
      if (!p->waitForFinished(3000)) p->kill();
      p->waitForFinished(3000);
    }
  }

  void start(QProcess& process, const QString& program, const QStringList& arguments) {
    process.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
    process.start(program, arguments);
    ASSERT_TRUE(process.waitForStarted()) << program.toStdString();
  }

  /// What our transport server said so far.
  QByteArray transportLog() {
    served_ += transport_.readAllStandardOutput();
    return served_;
  }

  /// The client's configuration with the automatic choice over the one server of `link`; its
  /// outbound tag goes to `serverTag`.
  QString configFor(const QString& link) {
    const ServerEntity server(QStringLiteral("1"), QStringLiteral("Land"), QStringLiteral("City"),
                              link);
    const QString config = DynamicConfigService().generateConfig(
        {server}, ServerEntity(QStringLiteral("AUTO"), {}, {}, {}), QStringLiteral("Auto"));
    const Json parsed = Json::parse(config.toStdString());
    for (const Json& o : parsed["outbounds"]) {
      if (o["type"] == "urltest")
        serverTag = QString::fromStdString(o["outbounds"][0].get<std::string>());
    }
    return config;
  }

  /// The delay and reason `group` reports for the server once the URL test it starts has ended
  /// ("select": the server sheet's delay test; "auto": the automatic choice's own round).
  std::pair<qint64, QString> urlTestResult(const QString& group) {
    QList<SingboxOutboundGroup> groups;
    auto sub =
        engine->watchGroups().listen([&](const QList<SingboxOutboundGroup>& g) { groups = g; });
    const auto item = [&]() -> std::optional<SingboxOutboundGroupItem> {
      for (const auto& g : groups) {
        for (const auto& i : g.items()) {
          if (g.tag() == group && i.tag() == serverTag) return i;
        }
      }
      return std::nullopt;
    };
    EXPECT_TRUE(await(engine->urlTest(group).run()).isRight());
    const bool ended = QTest::qWaitFor(
        [&] {
          const auto i = item();
          return i && i->urlTestDelay() > 0 && (i->urlTestDelay() < kTimeoutDelay || i->reason());
        },
        20000);
    if (!ended) {
      QString seen;
      for (const auto& g : groups) {
        for (const auto& i : g.items())
          seen += g.tag() + QLatin1Char('/') + i.tag() + QLatin1Char('=') +
                  QString::number(i.urlTestDelay()) + QLatin1Char(' ');
      }
      return {-1, QStringLiteral("(no result for %1: %2)").arg(serverTag, seen)};
    }
    return {item()->urlTestDelay(), item()->reason().value_or(QString())};
  }

  QString link(const QString& query, quint16 port) const {
    return QStringLiteral("vless://%1@127.0.0.1:%2?%3#T")
        .arg(QLatin1String(testing::LoopbackProxies::kUuid))
        .arg(port)
        .arg(query);
  }

  QTemporaryDir dir_;
  QProcess v2ray_, transport_;
  QByteArray served_;
  QString serverTag;
  const quint16 h2cPort = freePort(), wsPort = freePort(), plainPort = freePort(),
                grpcPort = freePort(), grpcTlsPort = freePort(), upgradePort = freePort();
};

TEST_F(ProtocolsTls, EachTransportAndFingerprintCarriesThePageAndPassesTheUrlTest) {
  struct Case {
    const char* name;
    QString link;
    QByteArrayList
        serverSaw;  // lines of our transport server's output; none for v2ray's own inbounds
  };
  const std::vector<Case> cases = {
      {"TCP+TLS, chrome",
       link(QStringLiteral("security=tls&sni=localhost&type=tcp&fp=chrome"), servers->vlessPort),
       {}},
      {"TCP+TLS, firefox",
       link(QStringLiteral("security=tls&sni=localhost&type=tcp&fp=firefox"), servers->vlessPort),
       {}},
      {"TCP+TLS, randomized",
       link(QStringLiteral("security=tls&sni=localhost&type=tcp&fp=randomized"),
            servers->vlessPort),
       {}},
      {"WebSocket+TLS, chrome",
       link(QStringLiteral("security=tls&sni=localhost&type=ws&path=/ws&host=localhost&fp=chrome"),
            wsPort),
       {}},
      {"HTTP/2 without TLS",
       link(QStringLiteral("security=none&type=http&path=/h2&host=localhost"), h2cPort),
       {}},
      {"gRPC without TLS",
       link(QStringLiteral("security=none&type=grpc&serviceName=%1").arg(QLatin1String(kService)),
            grpcPort),
       {"grpc: stream /tunnel-svc/Tun (tls false)"}},
      {"gRPC+TLS, chrome",
       link(QStringLiteral("security=tls&sni=localhost&type=grpc&fp=chrome&serviceName=%1")
                .arg(QLatin1String(kService)),
            grpcTlsPort),
       {"tls: hello with grease true", "grpc: stream /tunnel-svc/Tun (tls true)"}},
      {"gRPC+TLS, Go's own hello",
       link(QStringLiteral("security=tls&sni=localhost&type=grpc&serviceName=%1")
                .arg(QLatin1String(kService)),
            grpcTlsPort),
       {"tls: hello with grease false", "grpc: stream /tunnel-svc/Tun (tls true)"}},
      {"HTTP upgrade",
       link(QStringLiteral("security=none&type=httpupgrade&path=/up&host=example.test"),
            upgradePort),
       {"upgrade: stream /up host example.test"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    served_.clear();
    transport_.readAllStandardOutput();
    ASSERT_TRUE(connect(configFor(c.link))) << boxLog().toStdString();
    EXPECT_FALSE(boxLog().contains("]: left out"))
        << boxLog().toStdString();  // no outbound left out
    EXPECT_EQ(fetch(QNetworkProxy::HttpProxy), kPageBody) << boxLog().toStdString();
    EXPECT_EQ(fetch(QNetworkProxy::Socks5Proxy), kPageBody) << boxLog().toStdString();
    for (const QString group : {QStringLiteral("select"), QStringLiteral("auto")}) {
      const auto [delay, reason] = urlTestResult(group);
      EXPECT_GT(delay, 0) << group.toStdString() << reason.toStdString();
      EXPECT_LT(delay, kTimeoutDelay) << group.toStdString() << reason.toStdString();
    }
    for (const QByteArray& line : c.serverSaw)
      EXPECT_TRUE(transportLog().contains(line)) << transportLog().toStdString();
    ASSERT_TRUE(disconnect());
  }
}

TEST_F(ProtocolsTls, AServerThatRefusesTheTransportOrCertificateFailsWithItsReason) {
  struct Case {
    const char* name;
    QString link;
    QString reason;
  };
  const QString requestFailed =
      QStringLiteral("the server answered, but the test request through it failed");
  const std::vector<Case> cases = {
      {"wrong gRPC service",
       link(QStringLiteral("security=none&type=grpc&serviceName=other"), grpcPort), requestFailed},
      {"wrong upgrade path",
       link(QStringLiteral("security=none&type=httpupgrade&path=/elsewhere"), upgradePort),
       requestFailed},
      {"wrong name with a fingerprint",
       link(QStringLiteral("security=tls&sni=wrong.invalid&type=tcp&fp=chrome"),
            servers->vlessPort),
       QStringLiteral("the server's certificate is not valid for wrong.invalid")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(connect(configFor(c.link))) << boxLog().toStdString();
    EXPECT_TRUE(fetch(QNetworkProxy::HttpProxy).startsWith("error: "));
    const auto [delay, reason] = urlTestResult(QStringLiteral("select"));
    EXPECT_EQ(delay, kTimeoutDelay);
    EXPECT_EQ(reason.toStdString(), c.reason.toStdString());
    ASSERT_TRUE(disconnect());
  }
  EXPECT_TRUE(transportLog().contains("grpc: refused POST /other/Tun"))
      << transportLog().toStdString();
  EXPECT_TRUE(transportLog().contains("upgrade: refused GET /elsewhere"))
      << transportLog().toStdString();
}

}  // namespace
}  // namespace velmorin

#endif  // VELMORIN_REAL_ENGINE
