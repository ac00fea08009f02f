#include "boot_gate_test_support.h"

#include "core/platform/in_memory_desktop.h"
#include "servers/local_http_server.h"
#include "support/await_task.h"

#include "build_settings.h"
#include "support/fake_clock.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <QTest>

namespace velmorin {
namespace {

using namespace std::chrono_literals;
using boot_test::Answer;
using boot_test::no;
using boot_test::silent;
using boot_test::yes;

struct WaveCase {
  const char* name;
  std::map<QString, Answer> answers;
  bool reachable;
  Millis decidedAt;
};

TEST(BootGateProbes, WavesDecideInOrderWithinTheirLimits) {
  const std::vector<WaveCase> cases = {
      {"first resolver down, second up", {{"d1:53", no()}, {"d2:53", yes()}}, true, 0ms},
      {"only HTTPS gets through, with an error status", {{"https://h2", yes(400ms)}}, true, 3400ms},
      {"one HTTPS answer is enough while the other hangs",
       {{"https://h1", yes()}, {"https://h2", silent()}},
       true,
       3000ms},
      {"DNS and HTTPS silent, the backend decides", {{"b5:443", yes()}}, true, 8000ms},
      {"everything refused",
       {{"d1:53", no()},
        {"d2:53", no()},
        {"https://h1", no()},
        {"https://h2", no()},
        {"b1:443", no()},
        {"b2:443", no()},
        {"b3:443", no()},
        {"b4:443", no()},
        {"b5:443", no()},
        {"b6:443", no()}},
       false,
       0ms},
      {"everything silent", {}, false, 11000ms},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeClock clock;
    auto net = std::make_shared<boot_test::FakeProbeNetwork>(clock);
    net->answers = c.answers;
    std::optional<bool> result;
    auto run = [&](QCoro::Task<bool> t) -> QCoro::Task<> { result = co_await t; };
    auto task = run(hasInternetConnectivity(net, boot_test::fakeTargets(), clock));
    if (c.decidedAt > 0ms) {
      clock.advance(c.decidedAt - 1ms);
      EXPECT_FALSE(result.has_value());
      clock.advance(1ms);
    }
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, c.reachable);
  }
}

TEST(BootGateProbes, RealProbesAgainstLocalServers) {
  testing::LocalHttpServer ok;
  testing::LocalHttpServer notFound([](const auto&) {
    return testing::LocalHttpServer::Reply{404, "no"};
  });
  testing::LocalHttpServer broken([](const auto&) {
    return testing::LocalHttpServer::Reply{503, "down"};
  });
  const quint16 closed = testing::closedLocalPort();
  QtProbeNetwork net(Clock::system());
  const QString local = QStringLiteral("127.0.0.1");

  EXPECT_TRUE(test::await(net.tcpConnect(local, ok.port(), 2s)));
  EXPECT_FALSE(test::await(net.tcpConnect(local, closed, 2s)));
  EXPECT_TRUE(test::await(net.httpHead(notFound.url(QStringLiteral("/dns-query")), 3s)));
  EXPECT_TRUE(test::await(net.httpHead(broken.url(), 3s)));
  EXPECT_FALSE(test::await(net.httpHead(QStringLiteral("http://127.0.0.1:%1/").arg(closed), 3s)));
  ASSERT_FALSE(notFound.requests().isEmpty());
  EXPECT_EQ(notFound.requests().first().method, "HEAD");
}

TEST(BootGateProbes, SilentPeersTimeOutOnTheClock) {
  testing::SilentServer silentPeer;
  FakeClock clock;
  QtProbeNetwork net(clock);
  std::optional<bool> result;
  auto run = [&](QCoro::Task<bool> t) -> QCoro::Task<> { result = co_await t; };
  auto task = run(net.httpHead(QStringLiteral("http://127.0.0.1:%1/").arg(silentPeer.port()), 3s));
  ASSERT_TRUE(test::waitUntil([&] { return silentPeer.bytesReceived() > 0; }));
  EXPECT_FALSE(result.has_value());
  clock.advance(3s);
  ASSERT_TRUE(result.has_value());
  EXPECT_FALSE(*result);
}

TEST(BootGateProbes, WholeCheckOverLocalServers) {
  testing::LocalHttpServer dohResolver([](const auto&) {
    return testing::LocalHttpServer::Reply{405, ""};
  });
  testing::LocalHttpServer backend;
  const quint16 closed = testing::closedLocalPort();
  const QString local = QStringLiteral("127.0.0.1");
  auto net = std::make_shared<QtProbeNetwork>(Clock::system());

  ConnectivityTargets httpsOnly{
      {{local, closed}, {local, closed}}, {dohResolver.url(QStringLiteral("/dns-query"))}, {}};
  EXPECT_TRUE(test::await(hasInternetConnectivity(net, httpsOnly, Clock::system())));

  ConnectivityTargets backendOnly{{{local, closed}},
                                  {QStringLiteral("http://127.0.0.1:%1/").arg(closed)},
                                  {{local, closed}, {local, backend.port()}}};
  EXPECT_TRUE(test::await(hasInternetConnectivity(net, backendOnly, Clock::system())));

  ConnectivityTargets nothing{
      {{local, closed}}, {QStringLiteral("http://127.0.0.1:%1/").arg(closed)}, {{local, closed}}};
  EXPECT_FALSE(test::await(hasInternetConnectivity(net, nothing, Clock::system())));
}

TEST(BootGateProbes, TargetsComeFromTheBuildSettings) {
  const ConnectivityTargets t = ConnectivityTargets::fromSettings();
  const QString resolver = QString::fromUtf8(settings::kDnsResolverIpv4);
  ASSERT_EQ(t.dnsResolvers.size(), 2u);
  EXPECT_EQ(t.dnsResolvers[0], (ProbeEndpoint{resolver, 53}));
  EXPECT_EQ(t.dnsResolvers[1],
            (ProbeEndpoint{QString::fromUtf8(settings::kDnsResolverSecondIpv4), 53}));
  EXPECT_EQ(t.httpsUrls,
            (QStringList{QStringLiteral("https://%1/resolve?name=%2&type=A")
                             .arg(resolver, QString::fromUtf8(settings::kProbeTestDomain)),
                         QStringLiteral("https://%1/dns-query")
                             .arg(QString::fromUtf8(settings::kDohResolverIpv4))}));
  ASSERT_EQ(t.backendEndpoints.size(), 6u);
  for (const auto& e : t.backendEndpoints) EXPECT_EQ(e.port, 443);
}

TEST(BootGateSystemProxy, OnlyAManualProxyOfEitherDesktopIsOnAndOnlyItIsSwitchedOff) {
  // The mode of each desktop (GSettings' text, KDE's ProxyType; nothing: no value).
  struct Case {
    QString gnome;
    std::optional<QString> kde;
    bool enabled;
    QString gnomeAfter;
    std::optional<QString> kdeAfter;
  };
  const QString manual = QStringLiteral("'manual'");
  const QString none = QStringLiteral("'none'");
  const QString automatic = QStringLiteral("'auto'");
  test::InMemoryDesktop desktop;
  DesktopProxyUtils utils(desktop.tools());
  for (const Case& c : {Case{manual, QStringLiteral("0"), true, none, QStringLiteral("0")},
                        Case{automatic, QStringLiteral("2"), false, automatic, QStringLiteral("2")},
                        Case{none, QStringLiteral("1"), true, none, QStringLiteral("0")},
                        Case{manual, QStringLiteral("1"), true, none, QStringLiteral("0")},
                        Case{none, std::nullopt, false, none, std::nullopt}}) {
    const QString mode = QStringLiteral("org.gnome.system.proxy mode");
    desktop.set(QStringLiteral("gsettings"), {{mode, c.gnome}});
    desktop.set(QStringLiteral("kioslaverc"), {{QStringLiteral("ProxyType"), c.kde}});
    const std::string trace = c.gnome.toStdString() + " " + c.kde.value_or("<none>").toStdString();
    EXPECT_EQ(test::await(utils.isProxyEnabled()), c.enabled) << trace;
    test::await(utils.disableProxy());
    EXPECT_EQ(test::await(desktop.backend(QStringLiteral("gsettings"))->readMode()), c.gnomeAfter)
        << trace;
    EXPECT_EQ(test::await(desktop.backend(QStringLiteral("kioslaverc"))->readMode()), c.kdeAfter)
        << trace;
  }
}

}  // namespace
}  // namespace velmorin
