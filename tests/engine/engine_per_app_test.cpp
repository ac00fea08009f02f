// Per-application routing on the real engine: two copies of one client program (curl) under
// different names fetch a page through the mixed port and in TUN mode; the page answers with the
// address it was asked from, so it tells whether the request came through the proxy server or
// directly. Each test runs in a copy of the test process inside a network namespace of its own,
// with the proxy server and the page in a second one joined by a veth pair; they need root and
// /dev/net/tun and are skipped without them.
#ifdef VELMORIN_REAL_ENGINE

#include "engine/server_namespace.h"
#include "features/config/data/dynamic_config_service.h"
#include "features/config_option/data/config_options.h"
#include "features/connection/data/connection_platform_source.h"
#include "features/connection/engine_connection.h"
#include "support/engine_library.h"
#include "support/netns.h"
#include "support/wait.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <unistd.h>

#include <gtest/gtest.h>

namespace velmorin {
namespace {

using test::netns::insideOwnNamespace;
using test::netns::runInOwnNamespace;

using test::ServerNamespace;
constexpr const char* kAppClient = ServerNamespace::kClient;  // the client's end of the veth pair
constexpr const char* kAppTarget =
    "10.101.0.2";  // the page; the proxy server reaches it from this address
constexpr int kAppHttpPort = ServerNamespace::kHttpPort, kAppMixedPort = 12334;

class AppRoutingEngine : public ::testing::Test, public test::EngineConnection {
 protected:
  static void SetUpTestSuite() {
    skipReason = test::netns::unavailable("per-application tests",
                                          {"unshare", "ip", "v2ray", "python3", "curl"});
    if (!skipReason.isEmpty() || !insideOwnNamespace()) return;
    servers = new ServerNamespace("velmorin-app-test-");
    serverError = servers->start({QLatin1String(kAppTarget)});
  }
  static void TearDownTestSuite() {
    delete servers;
    servers = nullptr;
  }

  void SetUp() override {
    if (!skipReason.isEmpty()) GTEST_SKIP() << skipReason.toStdString();
    if (!insideOwnNamespace()) return;  // the test body hands over to a copy that is
    ASSERT_TRUE(serverError.isEmpty()) << serverError.toStdString();
    // Two copies of one program; the engine tells them apart by their executables.
    ASSERT_TRUE(programs.isValid());
    for (const QString& name : {kAlpha, kBeta}) {
      ASSERT_TRUE(QFile::copy(QStringLiteral("/usr/bin/curl"), programs.filePath(name)));
      QFile(programs.filePath(name)).setPermissions(QFileDevice::ExeOwner | QFileDevice::ReadOwner);
    }
    openEngine(testing::shippedEnginePath());
    options.region = QStringLiteral("other");
    options.logLevel = LogLevel::debug;
    options.blockAds = false;
    options.bypassLan = false;  // the page's address is a private one
    options.mixedPort = kAppMixedPort;
    options.localDnsPort = 16451;
    buildRepository(std::make_shared<ConnectionPlatformSourceImpl>());
  }
  void TearDown() override { closeEngine(); }

  /// What the page answers `program` (the address it was asked from), or "error: ...".
  QByteArray fetchWith(const QString& program, bool viaMixedPort) {
    QStringList arguments = {QStringLiteral("-sS"), QStringLiteral("--max-time"),
                             QStringLiteral("15")};
    if (viaMixedPort) {
      arguments << QStringLiteral("-x") << QStringLiteral("http://127.0.0.1:%1").arg(kAppMixedPort);
    } else {
      arguments << QStringLiteral("--noproxy") << QStringLiteral("*");
    }
    arguments << QStringLiteral("http://%1:%2/").arg(QLatin1String(kAppTarget)).arg(kAppHttpPort);
    QProcess client;
    client.start(programs.filePath(program), arguments);
    if (!client.waitForFinished(30000)) {
      client.kill();
      client.waitForFinished();
      return "error: no answer";
    }
    return client.exitCode() == 0 ? client.readAllStandardOutput()
                                  : "error: " + client.readAllStandardError();
  }

  /// Runs every mode for both programs; `viaMixedPort` false: in TUN mode, without a proxy.
  void checkModes(bool viaMixedPort) {
    const QByteArray proxied(kAppTarget), direct(kAppClient);
    SingboxRule allButBetaBypass;  // an inverted rule by path
    allButBetaBypass.processPath = programs.filePath(kBeta);
    allButBetaBypass.invert = true;
    allButBetaBypass.outbound = RuleOutbound::bypass;
    // Program conditions take their place among the others: they hold together with a rule's
    // address, and an earlier rule wins over a later one that names the program.
    const auto rule = [](std::optional<QString> ip, std::optional<QString> program,
                         RuleOutbound outbound) {
      SingboxRule r;
      r.ip = std::move(ip);
      r.processName = std::move(program);
      r.outbound = outbound;
      return r;
    };
    const QString target = QStringLiteral("%1/32").arg(QLatin1String(kAppTarget));
    const SingboxRule alphaToTarget = rule(target, kAlpha, RuleOutbound::bypass);
    const SingboxRule alphaElsewhere =
        rule(QStringLiteral("10.200.0.0/16"), kAlpha, RuleOutbound::bypass);
    const SingboxRule targetProxied = rule(target, std::nullopt, RuleOutbound::proxy);
    const SingboxRule alphaBypass = rule(std::nullopt, kAlpha, RuleOutbound::bypass);
    struct Case {
      const char* name;
      PerAppProxyMode mode;
      std::vector<SingboxRule> extra;
      QByteArray alpha, beta;
    };
    const Case cases[] = {
        {"off", PerAppProxyMode::off, {}, proxied, proxied},
        {"exclude", PerAppProxyMode::exclude, {}, direct, proxied},
        {"include", PerAppProxyMode::include, {}, proxied, direct},
        {"inverted path rule", PerAppProxyMode::off, {allButBetaBypass}, direct, proxied},
        {"program and its address", PerAppProxyMode::off, {alphaToTarget}, direct, proxied},
        {"program and another address", PerAppProxyMode::off, {alphaElsewhere}, proxied, proxied},
        {"an earlier address rule",
         PerAppProxyMode::off,
         {targetProxied, alphaBypass},
         proxied,
         proxied},
    };
    const ServerEntity server(QStringLiteral("1"), QStringLiteral("Land"), QStringLiteral("City"),
                              servers->vlessLink());
    const QString config =
        DynamicConfigService().generateConfig({server}, server, QStringLiteral("Auto"));
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      // The list holds alpha in every mode ("off" must ignore it), and a name that must reach the
      // engine's rule as plain text.
      options.rules = ConfigOptions::assembleRules(
          c.mode, {kAlpha, QStringLiteral("a \"quoted\" \\ name")}, false, {}, {});
      for (const SingboxRule& rule : c.extra) options.rules.push_back(rule);
      ASSERT_TRUE(connect(config)) << boxLog().toStdString();
      EXPECT_EQ(fetchWith(kAlpha, viaMixedPort).toStdString(), c.alpha.toStdString())
          << boxLog().toStdString();
      EXPECT_EQ(fetchWith(kBeta, viaMixedPort).toStdString(), c.beta.toStdString())
          << boxLog().toStdString();
      ASSERT_TRUE(disconnect());
    }
  }

  static inline const QString kAlpha = QStringLiteral("fetch-alpha");
  static inline const QString kBeta = QStringLiteral("fetch-beta");
  QTemporaryDir programs;

  static inline QString skipReason;
  static inline ServerNamespace* servers = nullptr;
  static inline QString serverError;
};

TEST_F(AppRoutingEngine, ThroughTheMixedPortEachModeRoutesTheListedProgram) {
  if (!insideOwnNamespace()) return runInOwnNamespace();
  options.enableTun = false;
  checkModes(true);
}

TEST_F(AppRoutingEngine, InTunModeEachModeRoutesTheListedProgram) {
  if (!insideOwnNamespace()) return runInOwnNamespace();
  options.enableTun = true;
  options.strictRoute = true;
  checkModes(false);
}

}  // namespace
}  // namespace velmorin

#endif  // VELMORIN_REAL_ENGINE
