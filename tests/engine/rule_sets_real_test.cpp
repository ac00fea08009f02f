// Rule sets and DNS rules on the real engine: the carried sets (made from Debian's data) block
// ads and send a region's and the LAN's addresses past the proxy; a downloaded set is cached and
// used when its server is gone; a damaged set fails alone; a region's names are asked of the
// direct DNS server; FakeIP answers the other names.
#ifdef VELMORIN_REAL_ENGINE

#include "engine/carried_rule_sets.h"
#include "engine/real_engine_fixture.h"
#include "features/config/data/dynamic_config_service.h"
#include "support/wait.h"

#include <nlohmann/json.hpp>

#include <QDir>
#include <QHostAddress>
#include <QProcess>
#include <QTcpSocket>
#include <QUdpSocket>
#include <QtEndian>

#include <unistd.h>

#include <gtest/gtest.h>

namespace velmorin {
namespace {

using test::addressIn;
using test::await;
using test::carriedSource;
using test::freePort;
using test::kPageBody;
using Json = nlohmann::ordered_json;

// True just for a normal exit with code 0 within 20 seconds. A timeout, a crash or any other code
// reads as false, so a compound command such as `a && b` can serve as one check.
bool runShell(const QString& command) {
  QProcess p;
  p.start(QStringLiteral("sh"), {QStringLiteral("-c"), command});
  return p.waitForFinished(20000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

constexpr const char* kRuleSetsNamespaceVariable = "VELMORIN_RULE_SETS_TEST_NETNS";

// Both conditions are needed: with the variable set by hand in the host's own namespace the two
// links are equal, the answer is false, and no address gets added to the host's loopback device.
bool insideRuleSetsNamespace() {
  return qgetenv(kRuleSetsNamespaceVariable) == "1" &&
         QFile::symLinkTarget(QStringLiteral("/proc/self/ns/net")) !=
             QFile::symLinkTarget(QStringLiteral("/proc/1/ns/net"));
}

class RuleSetsReal : public test::RealEngineFixture {
 protected:
  // A one-server list with that same server chosen. It reads the static `servers`, so the suite's
  // setup must have run.
  QString minimalConfig() {
    const QList<ServerEntity> list{ServerEntity(QStringLiteral("1"), QStringLiteral("Land"),
                                                QStringLiteral("City"), servers->vlessLink("nl"))};
    return DynamicConfigService().generateConfig(list, list.first(), QStringLiteral("Auto"));
  }
  /// A GET of `url` through the mixed port's HTTP proxy: the body or "error: ...".
  QByteArray get(const QString& url) {
    QNetworkAccessManager manager;
    // With an HTTP proxy the host name goes to the engine unresolved, which is why the tests can
    // look for names in its routing log.
    manager.setProxy(
        QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), options.mixedPort));
    QNetworkReply* reply = manager.get(QNetworkRequest(QUrl(url)));
    (void)test::waitUntil([&] { return reply->isFinished(); });
    // An HTTP error status counts as an error as well. If the wait above ran out, no error is set
    // yet and the bytes received so far are returned, which match neither the page nor "error: ".
    const QByteArray body = reply->error() == QNetworkReply::NoError
                                ? reply->readAll()
                                : "error: " + reply->errorString().toUtf8();
    reply->deleteLater();
    return body;
  }
  /// Runs `full` as it is (the engine's own configuration); true once started.
  bool startAsIs(const Json& full) {
    if (!await(engine->setup(dirs, false).run()).isRight()) return false;
    // A copy, so that the fixture's `options` keep their values for the rest of the test.
    SingboxConfigOption asIs = options;
    asIs.executeConfigAsIs = true;
    if (!await(engine->changeOptions(asIs.toJsonText()).run()).isRight()) return false;
    const QString path = dirs.workingDir.filePath(QStringLiteral("as-is.json"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    file.write(QByteArray::fromStdString(full.dump()));
    file.close();
    // On a second start the list still ends in `stopped` from the run before. Left there, it would
    // end the wait below at once and report a failed start.
    engineStatuses.clear();
    if (!await(engine->start(path, false).run()).isRight()) return false;
    // Waits for either end state, so a start that fails ends the wait early instead of using up
    // its time; the comparison after it then tells the two apart.
    return test::waitUntil([&] {
             return !engineStatuses.isEmpty() &&
                    (engineStatuses.last() == SingboxStatus::Kind::started ||
                     engineStatuses.last() == SingboxStatus::Kind::stopped);
           }) &&
           engineStatuses.last() == SingboxStatus::Kind::started;
  }
  bool stopEngine() {
    // The list is not cleared here. After a start it ends in `started`, so the wait holds until a
    // new `stopped` is appended, and one that arrives before the wait begins still counts.
    return await(engine->stop().run()).isRight() && test::waitUntil([&] {
             return !engineStatuses.isEmpty() &&
                    engineStatuses.last() == SingboxStatus::Kind::stopped;
           });
  }
  void SetUp() override {
    test::RealEngineFixture::SetUp();
    // The base class opens the engine in its SetUp, so the subscription has to come after that
    // call.
    statusWatch = engine->watchStatus().listen(
        [this](const SingboxStatus& s) { engineStatuses << s.kind(); });
  }
  // Status kinds in order of arrival since the last startAsIs(); the waits look at the last one.
  QList<SingboxStatus::Kind> engineStatuses;
  Subscription statusWatch;
};

TEST_F(RuleSetsReal, ADownloadedSetIsCachedAndUsedWhenItsServerIsGoneAndADamagedSetFailsAlone) {
  auto setServer =
      std::make_unique<testing::LocalHttpServer>([](const testing::LocalHttpServer::Request&) {
        return testing::LocalHttpServer::Reply{
            200, R"({"version":1,"rules":[{"domain_suffix":"listed-remotely.test"}]})"};
      });
  const QString damaged = dirs.workingDir.filePath(QStringLiteral("damaged.srs"));
  QFile bad(damaged);
  ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
  // Starts like a binary rule set but goes on in plain text, so reading its rules fails. The space
  // also ends the `\x01` escape, which would swallow a hex digit placed directly behind it.
  bad.write("SRS\x01 not a compressed body");
  bad.close();
  const std::string adsFile =
      dirs.workingDir.filePath(QStringLiteral("rule-sets/geosite-category-ads-all.srs"))
          .toStdString();
  // Taken from the source of the carried set, so the test follows the data when that changes. A
  // request for the suffix itself is already a match.
  const std::string adDomain =
      carriedSource("geosite-category-ads-all")["rules"][0]["domain_suffix"][0];
  ASSERT_FALSE(adDomain.empty());

  Json full = Json::parse(minimalConfig().toStdString());
  // Copied before further outbounds are appended; it is the server's outbound, and the route's
  // `final` below names it.
  const std::string proxy = full["outbounds"][0]["tag"];
  // Many checks below read the engine's log, so its level is fixed here.
  full["log"] = {{"level", "info"}};
  // get() connects to options.mixedPort, so this hand-made configuration has to listen on that
  // port itself.
  full["inbounds"] = Json::array({{{"type", "mixed"},
                                   {"tag", "mixed-in"},
                                   {"listen", "127.0.0.1"},
                                   {"listen_port", options.mixedPort}}});
  // The tags `direct` and `block` are referred to below, by the download's detour and by the
  // rules.
  full["outbounds"].push_back({{"type", "direct"}, {"tag", "direct"}});
  full["outbounds"].push_back({{"type", "block"}, {"tag", "block"}});
  // The first matching rule decides. The remotely listed name is caught by the second rule through
  // `remote`, although `damaged` stands beside it; the ad name falls through to the third;
  // localhost matches none and goes to `final`.
  full["route"] = {
      // An inverted rule on the damaged set alone would block everything if the failed set
      // counted as "not matched".
      {"rules",
       Json::array({{{"rule_set", "damaged"}, {"invert", true}, {"outbound", "block"}},
                    {{"rule_set", Json::array({"remote", "damaged"})}, {"outbound", "block"}},
                    {{"rule_set", "ads"}, {"outbound", "block"}}})},
      {"rule_set",
       Json::array({{{"type", "remote"},
                     {"tag", "remote"},
                     {"format", "source"},
                     {"url", setServer->url(QStringLiteral("/set.json")).toStdString()},
                     {"download_detour", "direct"}},
                    {{"type", "local"},
                     {"tag", "damaged"},
                     {"format", "binary"},
                     {"path", damaged.toStdString()}},
                    {{"type", "local"}, {"tag", "ads"}, {"format", "binary"}, {"path", adsFile}}})},
      {"final", proxy}};

  const QString listed = QStringLiteral("http://listed-remotely.test:%1/page").arg(page.port());
  const QString ad =
      QStringLiteral("http://%1:%2/page").arg(QString::fromStdString(adDomain)).arg(page.port());
  const QString plain = QStringLiteral("http://localhost:%1/page").arg(page.port());
  for (const bool serverGone : {false, true}) {
    SCOPED_TRACE(serverGone ? "second start, the set's server gone" : "first start");
    ASSERT_TRUE(startAsIs(full)) << boxLog().toStdString();
    // The start does not wait for the download; the cached copy serves the second start.
    if (!serverGone) {
      // A request sent before the set has arrived could pass unblocked and fail the checks below.
      ASSERT_TRUE(test::waitUntil([&] { return boxLog().contains("rule-set remote: downloaded"); }))
          << boxLog().toStdString();
    }
    EXPECT_TRUE(get(listed).startsWith("error: ")) << boxLog().toStdString();
    EXPECT_TRUE(get(ad).startsWith("error: ")) << boxLog().toStdString();
    EXPECT_EQ(get(plain), kPageBody) << boxLog().toStdString();
    const QByteArray log = boxLog();
    // An error reply alone could also come from a name that does not resolve, so the log has to
    // show which outbound was taken.
    EXPECT_TRUE(log.contains("router: taking outbound [block] for [tcp:listed-remotely.test:"))
        << log.toStdString();
    EXPECT_TRUE(
        log.contains(("router: taking outbound [block] for [tcp:" + adDomain + ":").c_str()));
    EXPECT_TRUE(
        log.contains(("router: taking outbound [" + proxy + "] for [tcp:localhost:").c_str()));
    EXPECT_TRUE(log.contains("ERROR router: rule-set damaged: " + damaged.toUtf8()))
        << log.toStdString();
    if (serverGone) {
      // In the background, while the cached copy serves.
      EXPECT_TRUE(test::waitUntil([&] {
        return boxLog().contains("WARN router: rule-set remote: download failed");
      })) << boxLog().toStdString();
    } else {
      // Asked in the first round alone, because setServer is null after the reset below.
      EXPECT_EQ(setServer->requests().count(), 1) << boxLog().toStdString();
      EXPECT_TRUE(QFile::exists(dirs.workingDir.filePath(QStringLiteral("rule-set-cache/remote"))));
    }
    // The engine stops before the set's server goes away, so the second start is the first to find
    // it gone.
    ASSERT_TRUE(stopEngine());
    setServer.reset();
  }
  // Only the plain name reached the page (URL tests of the engine may ask for other paths).
  qsizetype pageRequests = 0;
  for (const auto& request : page.requests())
    pageRequests += request.path == QLatin1String("/page") ? 1 : 0;
  // One plain fetch in each of the two rounds. The listed and the ad URL use the same port and
  // path, so one that got through to this page would raise the count.
  EXPECT_EQ(pageRequests, 2);
}

/// A DNS server of the test's own on loopback: answers every A question with 192.0.2.1 and keeps
/// the names it was asked.
class LoopbackDns {
 public:
  LoopbackDns() {
    // Port 0 lets the system pick a free one, which port() then reports.
    socket_.bind(QHostAddress::LocalHost, 0);
    // There is no thread behind this: questions are answered while the test's waits run the event
    // loop.
    QObject::connect(&socket_, &QUdpSocket::readyRead, [this] {
      // Several datagrams may be waiting behind one signal, so all of them are read.
      while (socket_.hasPendingDatagrams()) {
        QHostAddress from;
        quint16 port = 0;
        QByteArray q(int(socket_.pendingDatagramSize()), '\0');
        socket_.readDatagram(q.data(), q.size(), &from, &port);
        // The least a question can take: 12 bytes of header, 1 for an empty name, 2 for the type
        // and 2 for the class.
        if (q.size() < 17) continue;
        QByteArray name;
        int i = 12;
        // Each label is a length byte and its text, and a zero byte ends the name. For
        // mail.example.ru, `i` goes 12, 17, 25, 28 and stops on the zero.
        while (i < q.size() && q[i] != 0) {
          const int n = quint8(q[i]);
          name += (name.isEmpty() ? "" : ".") + q.mid(i + 1, n);
          i += n + 1;
        }
        names << name;
        // Keeps header and question (33 bytes for mail.example.ru) and drops whatever the asker
        // appended, since the answer record must follow the question directly. The ID in the first
        // two bytes stays, so the asker can match the reply.
        QByteArray answer = q.left(i + 5);
        answer[2] = char(0x81);
        answer[3] = char(0x80);
        answer[7] = 1;  // one answer
        // The cut removed any records of the later sections, so their counts must go to zero too.
        answer[9] = answer[11] = 0;
        answer += QByteArray::fromHex("c00c000100010000003c0004c0000201");
        socket_.writeDatagram(answer, from, port);
      }
    });
  }
  quint16 port() const { return socket_.localPort(); }
  // In order of arrival, with repeated questions kept.
  QByteArrayList names;

 private:
  QUdpSocket socket_;
};

/// The answer to one A question for `name` from the engine's local DNS port: the address of its
/// last record, "none" without one, "" without an answer.
QString resolve(quint16 port, const QByteArray& name) {
  QByteArray q = QByteArray::fromHex("abcd01000001000000000000");
  // Writes the form LoopbackDns reads: a length byte before each label, so "localhost" becomes 10
  // bytes.
  for (const QByteArray& label : name.split('.')) q += char(label.size()) + label;
  q += QByteArray::fromHex("0000010001");
  QUdpSocket socket;
  socket.writeDatagram(q, QHostAddress::LocalHost, port);
  if (!test::waitUntil([&] { return socket.hasPendingDatagrams(); })) return {};
  QByteArray a(int(socket.pendingDatagramSize()), '\0');
  socket.readDatagram(a.data(), a.size());
  // Bytes 6 and 7 hold the number of answers, high byte first. The casts keep a byte of 0x80 or
  // more from turning negative in the shift.
  if (a.size() < 12 + 4 || (quint8(a[6]) << 8 | quint8(a[7])) == 0) return QStringLiteral("none");
  // Relies on the reply ending with an A record, whose last four bytes are the address: 0xC0000201
  // gives 192.0.2.1.
  return QHostAddress(qFromBigEndian<quint32>(a.constData() + a.size() - 4)).toString();
}

// A reply without records ("none") counts as answered too; the callers care about which server was
// asked.
bool ask(quint16 port, const QByteArray& name) { return !resolve(port, name).isEmpty(); }

TEST_F(RuleSetsReal, ARegionsNamesAreAskedOfTheDirectServerAndOthersOfTheProxiedOne) {
  LoopbackDns direct, remote;
  options.region = QStringLiteral("ru");
  options.directDnsAddress = QStringLiteral("udp://127.0.0.1:%1").arg(direct.port());
  options.remoteDnsAddress = QStringLiteral("udp://127.0.0.1:%1").arg(remote.port());
  ASSERT_TRUE(connect(minimalConfig())) << boxLog().toStdString();
  EXPECT_TRUE(ask(quint16(options.localDnsPort), "mail.example.ru")) << boxLog().toStdString();
  EXPECT_TRUE(ask(quint16(options.localDnsPort), "www.example.org")) << boxLog().toStdString();
  EXPECT_TRUE(direct.names.contains("mail.example.ru")) << direct.names.join(' ').toStdString();
  EXPECT_FALSE(direct.names.contains("www.example.org"));
  EXPECT_TRUE(remote.names.contains("www.example.org")) << remote.names.join(' ').toStdString();
  EXPECT_FALSE(remote.names.contains("mail.example.ru"));
  EXPECT_TRUE(test::waitUntil([&] {
    return servers->accessLog().contains("udp:127.0.0.1:" + QByteArray::number(remote.port()));
  })) << "the remote server is asked through the proxy";
  // Checked once the remote server's line has appeared, so an empty log cannot make this pass.
  EXPECT_FALSE(servers->accessLog().contains("udp:127.0.0.1:" + QByteArray::number(direct.port())));
}

TEST_F(RuleSetsReal, TheSystemsResolverForBothServersStarts) {
  options.directDnsAddress = QStringLiteral("local");
  options.remoteDnsAddress = QStringLiteral("local");
  ASSERT_TRUE(connect(minimalConfig())) << boxLog().toStdString();
  // A start that reported success but left the mixed port unusable would fail here.
  EXPECT_EQ(fetch(QNetworkProxy::HttpProxy), kPageBody) << boxLog().toStdString();
}

TEST_F(RuleSetsReal, FakeIpAnswersOtherNamesAndItsAddressesLeadToTheName) {
  LoopbackDns direct, remote;
  options.region = QStringLiteral("ru");
  options.enableFakeDns = true;
  options.directDnsAddress = QStringLiteral("udp://127.0.0.1:%1").arg(direct.port());
  options.remoteDnsAddress = QStringLiteral("udp://127.0.0.1:%1").arg(remote.port());
  ASSERT_TRUE(connect(minimalConfig())) << boxLog().toStdString();
  const auto dnsPort = quint16(options.localDnsPort);
  EXPECT_EQ(resolve(dnsPort, "mail.example.ru"), QStringLiteral("192.0.2.1"))
      << "a region's name stays real";
  // localhost, because the page must really be reachable under the name once its made-up address
  // is used in a URL.
  const QString fake = resolve(dnsPort, "localhost");
  EXPECT_TRUE(QHostAddress(fake).isInSubnet(QHostAddress(QStringLiteral("198.18.0.0")), 15))
      << fake.toStdString();
  EXPECT_EQ(resolve(dnsPort, "localhost"), fake) << "a name keeps its address";
  EXPECT_NE(resolve(dnsPort, "www.example.org"), fake);
  EXPECT_TRUE(remote.names.isEmpty()) << remote.names.join(' ').toStdString();
  EXPECT_EQ(get(QStringLiteral("http://%1:%2/page").arg(fake).arg(page.port())), kPageBody)
      << boxLog().toStdString();
  // The URL held just the made-up address, so the name in this line shows that the engine mapped
  // it back.
  EXPECT_TRUE(boxLog().contains("router: taking outbound [select] for [tcp:localhost:"))
      << boxLog().toStdString();
}

/// The region test runs in a copy of the test process inside a network namespace of its own
/// (every thread, the engine's included, is in it), where the region's and another country's
/// addresses are put on the loopback device.
class RuleSetsRealRegion : public RuleSetsReal {
 protected:
  static void SetUpTestSuite() {
    if (insideRuleSetsNamespace()) {
      // A new network namespace starts with its loopback device down, and the proxy servers need
      // it.
      runShell(QStringLiteral("ip link set lo up"));
      RuleSetsReal::SetUpTestSuite();
    }
  }
  void SetUp() override {
    // The outer process opens no engine, so the test body must return there before touching one;
    // TearDown follows the same condition.
    if (insideRuleSetsNamespace()) RuleSetsReal::SetUp();
  }
  void TearDown() override {
    if (insideRuleSetsNamespace()) RuleSetsReal::TearDown();
  }
};

TEST_F(RuleSetsRealRegion, RegionAndLanAddressesGoDirectOthersThroughTheProxyAndAdsAreBlocked) {
  if (!insideRuleSetsNamespace()) {
    if (geteuid() != 0 || !runShell(QStringLiteral("command -v unshare && command -v ip")))
      GTEST_SKIP() << "needs root, unshare and ip";
    QProcess child;
    auto env = QProcessEnvironment::systemEnvironment();
    // Without the variable the copy would take itself for the outer process and start yet another
    // copy.
    env.insert(QLatin1String(kRuleSetsNamespaceVariable), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    child.start(
        QStringLiteral("unshare"),
        {QStringLiteral("--net"), QStringLiteral("--"), QCoreApplication::applicationFilePath(),
         QStringLiteral("--gtest_filter=%1.%2")
             .arg(QLatin1String(info->test_suite_name()), QLatin1String(info->name()))});
    // A killed child does not exit normally, so running past 110 seconds fails the check below.
    // `unshare` replaces itself with the test program, so the kill reaches the test.
    if (!child.waitForFinished(110000)) child.kill();
    child.waitForFinished();
    EXPECT_TRUE(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0)
        << child.readAll().toStdString();
    return;
  }
  const QString inRegion = addressIn("geoip-ru");
  const QString elsewhere = addressIn("geoip-cn");
  ASSERT_FALSE(inRegion.isEmpty());
  ASSERT_FALSE(elsewhere.isEmpty());
  // "Exclude local addresses (LAN)": a private address is local, a documentation one is not.
  const QString lan = QStringLiteral("10.200.0.1");
  const QString documentation = QStringLiteral("198.51.100.7");
  // As local addresses of this namespace they all end at the one web server started below, and no
  // request to them leaves the machine.
  for (const QString& address : {inRegion, elsewhere, lan, documentation})
    ASSERT_TRUE(runShell(QStringLiteral("ip addr add %1/32 dev lo").arg(address)));
  const quint16 port = freePort();
  QDir().mkpath(home.filePath(QStringLiteral("site")));
  QFile pageFile(home.filePath(QStringLiteral("site/page")));
  ASSERT_TRUE(pageFile.open(QIODevice::WriteOnly));
  pageFile.write(kPageBody);
  pageFile.close();
  QProcess site;
  site.start(QStringLiteral("python3"),
             {QStringLiteral("-m"), QStringLiteral("http.server"), QString::number(port),
              QStringLiteral("--bind"), QStringLiteral("0.0.0.0"), QStringLiteral("--directory"),
              home.filePath(QStringLiteral("site"))});
  // Python takes a moment to listen, so a fresh socket tries again until one connects.
  ASSERT_TRUE(test::waitUntil([&] {
    QTcpSocket probe;
    probe.connectToHost(inRegion, port);
    return probe.waitForConnected(1000);
  }));

  options.region = QStringLiteral("ru");
  options.blockAds = true;
  options.bypassLan = true;
  ASSERT_TRUE(connect(minimalConfig())) << boxLog().toStdString();
  for (const QString& address : {inRegion, elsewhere, lan, documentation})
    EXPECT_EQ(get(QStringLiteral("http://%1:%2/page").arg(address).arg(port)), kPageBody)
        << address.toStdString() << "\n"
        << boxLog().toStdString();
  // The page looks the same by either route, so the proxy servers' access log has to tell which
  // way a request went.
  for (const QString& proxied : {elsewhere, documentation})
    EXPECT_TRUE(test::waitUntil([&] {
      return servers->accessLog().contains(("tcp:" + proxied + ":").toUtf8());
    })) << proxied.toStdString()
        << "\n"
        << servers->accessLog().toStdString();
  // The documentation address was fetched last and its line is already in the log, so a line for
  // these earlier fetches would be expected by now. The closing colon keeps an address from
  // matching a longer one.
  for (const QString& direct : {inRegion, lan})
    EXPECT_FALSE(servers->accessLog().contains(("tcp:" + direct + ":").toUtf8()))
        << direct.toStdString() << " goes direct";
  const std::string adDomain =
      carriedSource("geosite-category-ads-all")["rules"][0]["domain_suffix"][0];
  EXPECT_TRUE(get(QStringLiteral("http://%1/").arg(QString::fromStdString(adDomain)))
                  .startsWith("error: "));
  // The URL names no port, hence the 80.
  EXPECT_TRUE(
      boxLog().contains(("router: taking outbound [block] for [tcp:" + adDomain + ":80]").c_str()))
      << boxLog().toStdString();
  // Reached when no assertion returned early; otherwise the QProcess destructor ends the server.
  site.kill();
  site.waitForFinished();
}

}  // namespace
}  // namespace velmorin

#endif  // VELMORIN_REAL_ENGINE
