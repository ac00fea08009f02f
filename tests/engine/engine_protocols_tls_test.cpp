// The real engine's own transports and TLS fingerprints, end to end on loopback: TLS with a
// browser's ClientHello and HTTP/2 without TLS against Debian's v2ray, gRPC, HTTP upgrade and
// REALITY against a small server of our own (tests/servers/transport_server) that hands the
// carried bytes to v2ray's plain VLESS inbound, and VLESS with the Vision flow over REALITY
// against the same server, which then speaks VLESS itself.
#ifdef VELMORIN_REAL_ENGINE

#include "engine/real_engine_fixture.h"
#include "features/config/data/dynamic_config_service.h"
#include "support/wait.h"

#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSslConfiguration>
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

using test::kTimeoutDelay;
// Goes both to the transport server's `-service` and into the client links. The expected log lines
// spell it out as `/tunnel-svc/Tun`, so a new value here must be carried into those strings too.
constexpr const char* kService = "tunnel-svc";
// Four bytes in hex. The server logs a short id filled up with zeros to eight bytes, so the
// expected line reads `0a1b2c3d00000000`; change both together.
constexpr const char* kShortId = "0a1b2c3d";

// Runs v2ray and the transport server as child processes next to the base fixture's engine and
// servers. GoogleTest builds a new fixture for each test, so ports, processes and the REALITY key
// are fresh each time. Within a test the order is `connect(configFor(...))`, traffic,
// `urlTestResult`, `disconnect`, because `configFor` sets the tag that `urlTestResult` looks up.
class ProtocolsTls : public test::RealEngineFixture {
 protected:
  void SetUp() override {
    // Comes first because the certificate path below is taken from `servers`, which belongs to the
    // base fixture.
    RealEngineFixture::SetUp();
    ASSERT_TRUE(dir_.isValid());
    const QString cert = servers->certificateFile();
    // The private key is expected as `key.pem` in the certificate's own directory. Both v2ray's
    // WebSocket inbound and the transport server's TLS listener use this pair.
    const QString key = QFileInfo(cert).dir().filePath(QStringLiteral("key.pem"));
    // v2ray: VLESS over HTTP/2 without TLS, over WebSocket+TLS, and plain VLESS for our
    // transport server.
    const Json client = Json::array({{{"id", testing::LoopbackProxies::kUuid}}});
    // In these brace lists a group of pairs that each start with a string becomes a JSON object.
    // Real lists are therefore wrapped in `Json::array`, even with one element, so that
    // `inbounds`, `clients` and `host` don't change shape.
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
    // Closing flushes the buffered text to disk; v2ray reads the file as soon as it starts, on the
    // next line.
    file.close();
    start(v2ray_, QStringLiteral("v2ray"), {QStringLiteral("-config"), file.fileName()});
    const QString bin = QCoreApplication::applicationDirPath();
    // `-forward` leads the carried streams to v2ray's plain inbound, so that inbound must exist
    // under `plainPort`. `-site` names this same process's gRPC+TLS listener as the site behind
    // REALITY, which is why a rejected REALITY client later shows up in the log as a `grpc:
    // refused` request.
    start(transport_, QDir(bin).filePath(QStringLiteral("velmorin_transport_server")),
          {QStringLiteral("-forward"),
           QStringLiteral("127.0.0.1:%1").arg(plainPort),
           QStringLiteral("-service"),
           QLatin1String(kService),
           QStringLiteral("-grpc"),
           QStringLiteral("127.0.0.1:%1").arg(grpcPort),
           QStringLiteral("-grpc-tls"),
           QStringLiteral("127.0.0.1:%1").arg(grpcTlsPort),
           QStringLiteral("-cert"),
           cert,
           QStringLiteral("-key"),
           key,
           QStringLiteral("-upgrade"),
           QStringLiteral("127.0.0.1:%1").arg(upgradePort),
           QStringLiteral("-upgrade-path"),
           QStringLiteral("/up"),
           QStringLiteral("-reality"),
           QStringLiteral("127.0.0.1:%1").arg(realityPort),
           QStringLiteral("-reality-vision"),
           QStringLiteral("127.0.0.1:%1").arg(visionPort),
           QStringLiteral("-short-id"),
           QLatin1String(kShortId),
           QStringLiteral("-site"),
           QStringLiteral("127.0.0.1:%1").arg(grpcTlsPort),
           QStringLiteral("-user"),
           QLatin1String(testing::LoopbackProxies::kUuid)});
    // A port counts as ready when a TCP connection to it succeeds within 200 ms; nothing is sent,
    // and the socket closes when the lambda returns.
    const auto listens = [](quint16 port) {
      QTcpSocket probe;
      probe.connectToHost(QHostAddress::LocalHost, port);
      return probe.waitForConnected(200);
    };
    // A started process need not be listening yet, so each round probes the ports again until all
    // eight answer. The chain stops at the first closed port, and on failure both servers' output
    // goes into the message.
    ASSERT_TRUE(test::waitUntil([&] {
      return listens(h2cPort) && listens(wsPort) && listens(plainPort) && listens(grpcPort) &&
             listens(grpcTlsPort) && listens(upgradePort) && listens(realityPort) &&
             listens(visionPort);
    })) << v2ray_.readAll().toStdString()
        << transport_.readAll().toStdString();
    // The REALITY key pair is made when the server starts; its public key is its first line.
    const QByteArray keyLine = "reality: public key ";
    // Output can arrive in pieces, after the ports are already open. A newline in the log proves
    // that the first line, and with it the key, is complete.
    ASSERT_TRUE(test::waitUntil([&] { return transportLog().contains('\n'); }));
    const qsizetype at = served_.indexOf(keyLine);
    ASSERT_GE(at, 0) << served_.toStdString();
    // The key is what lies between the prefix and the line's end. The prefix has 20 characters, so
    // with `at` 0 the key starts at index 20 and runs up to, but not including, the newline.
    const qsizetype start = at + keyLine.size();
    realityKey = QString::fromLatin1(served_.mid(start, served_.indexOf('\n', start) - start));
  }

  void TearDown() override {
    // The base fixture goes down first, while the two servers started here are still running.
    RealEngineFixture::TearDown();
    for (QProcess* p : {&v2ray_, &transport_}) {
      p->terminate();
      // A process that ignores SIGTERM for three seconds is killed. The second wait reaps it, so
      // no `QProcess` is destroyed with its child running; for a process that has already ended it
      // returns at once.
      if (!p->waitForFinished(3000)) p->kill();
      p->waitForFinished(3000);
    }
  }

  void start(QProcess& process, const QString& program, const QStringList& arguments) {
    // The modifier runs in the child between fork and exec, so it has to be set before `start`.
    // The kernel then sends the child SIGTERM when its parent dies, so a crashed test run leaves
    // no servers behind holding ports.
    process.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
    process.start(program, arguments);
    ASSERT_TRUE(process.waitForStarted()) << program.toStdString();
  }

  /// What our transport server said so far.
  QByteArray transportLog() {
    // `QProcess` hands out each byte only once, so new output is appended to `served_` and the
    // whole text returned. Repeated calls can then search for lines that an earlier call already
    // read.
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
    // The engine's groups know the server by its generated tag, not by the name given above. The
    // automatic choice is the `urltest` outbound, and with a single server in the configuration
    // its first member is that server.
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
    // Listening starts before the test is triggered, so its updates can't be missed. Each update
    // replaces the whole list; `sub` is declared after `groups` and so is destroyed before the
    // list its callback writes to.
    auto sub =
        engine->watchGroups().listen([&](const QList<SingboxOutboundGroup>& g) { groups = g; });
    // Returns a copy, since the next update replaces the list that the item lives in. Empty as
    // long as the group or the server's tag has not been reported.
    const auto item = [&]() -> std::optional<SingboxOutboundGroupItem> {
      for (const auto& g : groups) {
        for (const auto& i : g.items()) {
          if (g.tag() == group && i.tag() == serverTag) return i;
        }
      }
      return std::nullopt;
    };
    EXPECT_TRUE(await(engine->urlTest(group).run()).isRight());
    // A delay of 0 means no result yet. A delay below `kTimeoutDelay` is a success and ends the
    // wait; `kTimeoutDelay` itself ends it only once a reason is there too, so a failure is not
    // returned before its explanation has arrived.
    const bool ended = test::waitUntil([&] {
      const auto i = item();
      return i && i->urlTestDelay() > 0 && (i->urlTestDelay() < kTimeoutDelay || i->reason());
    });
    if (!ended) {
      QString seen;
      for (const auto& g : groups) {
        for (const auto& i : g.items())
          seen += g.tag() + QLatin1Char('/') + i.tag() + QLatin1Char('=') +
                  QString::number(i.urlTestDelay()) + QLatin1Char(' ');
      }
      // -1 can't pass for either outcome: it fails the check for a positive delay as well as the
      // one for `kTimeoutDelay`. The text lists each group, tag and delay last seen, for example
      // `select/x=0`.
      return {-1, QStringLiteral("(no result for %1: %2)").arg(serverTag, seen)};
    }
    return {item()->urlTestDelay(), item()->reason().value_or(QString())};
  }

  /// The query of a REALITY link with `key` and `shortId`.
  static QString realityQuery(const QString& key, const QString& shortId) {
    // Both values go in with one `arg` call, so a percent sign inside the key would not be taken
    // for a placeholder.
    return QStringLiteral("security=reality&sni=localhost&fp=chrome&pbk=%1&sid=%2")
        .arg(key, shortId);
  }

  QString link(const QString& query, quint16 port) const {
    return QStringLiteral("vless://%1@127.0.0.1:%2?%3#T")
        .arg(QLatin1String(testing::LoopbackProxies::kUuid))
        .arg(port)
        .arg(query);
  }

  // Declared before the processes and so removed after them: v2ray's configuration file outlives
  // v2ray.
  QTemporaryDir dir_;
  QProcess v2ray_, transport_;
  // Standard output of the transport server gathered so far. Tests that look for a line per case
  // empty it between cases.
  QByteArray served_;
  // Written by `configFor`, read by `urlTestResult`; it belongs to the configuration generated
  // last.
  QString serverTag;
  QString realityKey;
  // Picked when the fixture is constructed, so they are fixed before `SetUp` writes them into the
  // servers' configuration and before a test builds its links.
  const quint16 h2cPort = freePort(), wsPort = freePort(), plainPort = freePort(),
                grpcPort = freePort(), grpcTlsPort = freePort(), upgradePort = freePort(),
                realityPort = freePort(), visionPort = freePort();
};

// Each case has to carry the page through both proxy protocols and pass the URL test in both
// groups. Where our own server is the peer, its log also has to show that the intended transport
// or hello was really used, which a loaded page alone would not prove.
TEST_F(ProtocolsTls, EachTransportAndFingerprintCarriesThePageAndPassesTheUrlTest) {
  struct Case {
    const char* name;
    QString link;
    QByteArrayList
        serverSaw;  // lines of our transport server's output; none for v2ray's own inbounds
  };
  // Built inside the test because the links need the ports and the REALITY key from `SetUp`. The
  // two gRPC+TLS cases differ only in `fp`: Chrome's hello contains GREASE values and Go's does
  // not, so the logged `grease` flag tells which one was sent.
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
      {"REALITY, chrome",
       link(realityQuery(realityKey, QLatin1String(kShortId)) + QStringLiteral("&type=tcp"),
            realityPort),
       {"reality: authenticated, short id 0a1b2c3d00000000, name localhost"}},
      {"REALITY with the Vision flow",
       link(realityQuery(realityKey, QLatin1String(kShortId)) +
                QStringLiteral("&flow=xtls-rprx-vision"),
            visionPort),
       {"reality: authenticated", "vision: stream to 127.0.0.1:"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both the gathered text and what still waits in the process are dropped. Otherwise a line
    // from the previous case could satisfy this one: both gRPC+TLS cases expect the same `(tls
    // true)` stream line.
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

// `connect` is expected to succeed even here: the engine starts without contacting the server
// successfully, and the refusal shows only once traffic flows, as a failed fetch and a timed-out
// URL test with a reason.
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
    // `fetch` returns a failure as text with this prefix in place of the page body.
    EXPECT_TRUE(fetch(QNetworkProxy::HttpProxy).startsWith("error: "));
    const auto [delay, reason] = urlTestResult(QStringLiteral("select"));
    EXPECT_EQ(delay, kTimeoutDelay);
    EXPECT_EQ(reason.toStdString(), c.reason.toStdString());
    ASSERT_TRUE(disconnect());
  }
  // Checked after the loop, which works because this test does not empty `served_` between cases:
  // the refusals of both cases are still in it.
  EXPECT_TRUE(transportLog().contains("grpc: refused POST /other/Tun"))
      << transportLog().toStdString();
  EXPECT_TRUE(transportLog().contains("upgrade: refused GET /elsewhere"))
      << transportLog().toStdString();
}

TEST_F(ProtocolsTls, AWrongRealityKeyOrShortIdFailsWithItsReasonAfterVisitingTheSite) {
  QString otherKey = realityKey;
  // Changing the first character keeps the key well-formed but surely different. In a 32-byte key
  // written as 43 base64 characters the last one carries spare bits, so a change there might
  // decode to the same bytes.
  otherKey[0] = otherKey[0] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
  const QString refused =
      QStringLiteral("the server did not accept the REALITY public key or short id");
  struct Case {
    const char* name;
    QString link;
    quint16 port;
    QString reason;
    QByteArray serverSaw;
  };
  // A wrong key and an unknown short id give the client the same reason, and only the server's log
  // tells them apart. `ffee` is logged as `ffee000000000000`. The last case expects a reason about
  // the key's form and has no server line to look for.
  const std::vector<Case> cases = {
      {"wrong public key", realityQuery(otherKey, QLatin1String(kShortId)), realityPort, refused,
       "reality: passed on to the site (the session id does not open)"},
      {"wrong short id", realityQuery(realityKey, QStringLiteral("ffee")), realityPort, refused,
       "reality: passed on to the site (unknown short id ffee000000000000)"},
      {"wrong short id with the Vision flow",
       realityQuery(realityKey, QStringLiteral("ffee")) + QStringLiteral("&flow=xtls-rprx-vision"),
       visionPort, refused, "reality: passed on to the site (unknown short id ffee000000000000)"},
      {"a public key that is no key",
       realityQuery(QStringLiteral("not-a-key"), {}),
       realityPort,
       QStringLiteral("the REALITY public key is not a 32-byte X25519 key"),
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    served_.clear();
    transport_.readAllStandardOutput();
    ASSERT_TRUE(connect(configFor(link(c.link, c.port)))) << boxLog().toStdString();
    EXPECT_TRUE(fetch(QNetworkProxy::HttpProxy).startsWith("error: "));
    const auto [delay, reason] = urlTestResult(QStringLiteral("select"));
    EXPECT_EQ(delay, kTimeoutDelay);
    EXPECT_EQ(reason.toStdString(), c.reason.toStdString());
    // The site is the server's own gRPC+TLS listener, which refuses a plain GET and logs it; that
    // line is the trace of the visit.
    if (!c.serverSaw.isEmpty()) {
      EXPECT_TRUE(transportLog().contains(c.serverSaw)) << transportLog().toStdString();
      // The client went on as a browser visiting the site before it gave up.
      EXPECT_TRUE(transportLog().contains("grpc: refused GET /")) << transportLog().toStdString();
    }
    ASSERT_TRUE(disconnect());
  }
}

// The outer connection is REALITY with the Vision flow, the inner one an HTTPS request of Qt's
// own. The server's log has to report a direct end of padding for both directions, and the answer
// has to survive the switch.
TEST_F(ProtocolsTls, VisionCopiesTheRecordsOfAnInnerTls13ConnectionDirectly) {
  ASSERT_TRUE(connect(configFor(link(
      realityQuery(realityKey, QLatin1String(kShortId)) + QStringLiteral("&flow=xtls-rprx-vision"),
      visionPort))))
      << boxLog().toStdString();
  // An HTTPS request through the proxy: the TLS 1.3 inside goes direct in both directions once
  // each side sends its first application data.
  QNetworkAccessManager manager;
  manager.setProxy(
      QNetworkProxy(QNetworkProxy::Socks5Proxy, QStringLiteral("127.0.0.1"), options.mixedPort));
  // The inner request goes to the transport server's own TLS listener, so one process is both the
  // Vision endpoint and the HTTPS site, and its log covers both.
  QNetworkRequest request(QUrl(QStringLiteral("https://127.0.0.1:%1/inner").arg(grpcTlsPort)));
  QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
  tls.setPeerVerifyMode(QSslSocket::VerifyNone);
  // Vision copies records directly only when the inner connection is TLS 1.3, so an older version
  // must not be negotiated here.
  tls.setProtocol(QSsl::TlsV1_3OrLater);
  request.setSslConfiguration(tls);
  QNetworkReply* reply = manager.get(request);
  ASSERT_TRUE(test::waitUntil([&] { return reply->isFinished(); }));
  // Our gRPC listener answers a plain GET with "not found": the answer came back whole.
  EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 404)
      << reply->errorString().toStdString() << transportLog().toStdString();
  reply->deleteLater();
  // The server says how each direction ended padding as it happens, perhaps after the answer
  // went out.
  for (const char* said : {"grpc: refused GET /inner", "vision: the client ended padding (direct)",
                           "vision: the server ended padding (direct)"}) {
    // Each poll appends new output to the same log, so the three lines are found in whatever order
    // the server writes them.
    EXPECT_TRUE(test::waitUntil([&] { return transportLog().contains(said); }))
        << said << "\n"
        << transportLog().toStdString();
  }
  ASSERT_TRUE(disconnect());
}

}  // namespace
}  // namespace velmorin

#endif  // VELMORIN_REAL_ENGINE
