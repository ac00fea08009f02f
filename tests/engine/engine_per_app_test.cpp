// Per-application routing on the real engine: two copies of one client program (curl) under
// different names fetch a page through the mixed port and in TUN mode; the page answers with the
// address it was asked from, so it tells whether the request came through the proxy server or
// directly. Each test runs in a copy of the test process inside a network namespace of its own,
// with the proxy server and the page in a second one joined by a veth pair; they need root and
// /dev/net/tun and are skipped without them.
#ifdef VELMORIN_REAL_ENGINE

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

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace velmorin {
namespace {

using test::netns::haveCommand;
using test::netns::insideOwnNamespace;
using test::netns::output;
using test::netns::runInOwnNamespace;
using test::netns::sh;

constexpr const char* kAppUuid = "0d7c2f4e-8a61-4b3e-9f25-61c0a8e4d317";
constexpr const char* kAppClient = "10.98.0.1";  // the client's end of the veth pair
constexpr const char* kAppServer = "10.98.0.2";  // the proxy server's end
constexpr const char* kAppTarget =
    "10.101.0.2";  // the page; the proxy server reaches it from this address
constexpr int kAppHttpPort = 8080, kAppVlessPort = 10443, kAppMixedPort = 12334;

QString unavailable() {
  if (geteuid() != 0)
    return QStringLiteral("per-application tests need root (network namespaces, /dev/net/tun)");
  if (access("/dev/net/tun", R_OK | W_OK) != 0) return QStringLiteral("no usable /dev/net/tun");
  for (const char* tool : {"unshare", "ip", "v2ray", "python3", "curl"}) {
    if (!haveCommand(tool))
      return QStringLiteral("the command %1 is missing").arg(QLatin1String(tool));
  }
  return {};
}

/// The second namespace: v2ray with a VLESS inbound, and a page that answers with the caller's
/// address. The client's namespace reaches the page directly through the veth pair too.
class ProxyNamespace {
 public:
  QString start() {
    if (!dir_.isValid()) return QStringLiteral("no temporary folder");
    for (const QByteArray& line : output(QStringLiteral("ip netns list")).split('\n')) {
      const QByteArray old = line.split(' ').first();
      if (old.startsWith("velmorin-app-test-") && kill(old.mid(18).toInt(), 0) != 0) {
        sh(QStringLiteral("ip netns pids %1 | xargs -r kill; ip netns del %1")
               .arg(QString::fromLatin1(old)));
      }
    }
    const QString ns = name_;
    const QStringList setup = {
        QStringLiteral("ip link set lo up"),
        QStringLiteral("ip netns add %1").arg(ns),
        QStringLiteral("ip link add va0 type veth peer name vb0 netns %1").arg(ns),
        QStringLiteral("ip addr add %1/24 dev va0 && ip link set va0 up")
            .arg(QLatin1String(kAppClient)),
        QStringLiteral("ip route add %1/32 via %2")
            .arg(QLatin1String(kAppTarget), QLatin1String(kAppServer)),
        QStringLiteral("ip -n %1 link set lo up && ip -n %1 addr add %2/32 dev lo")
            .arg(ns, QLatin1String(kAppTarget)),
        QStringLiteral("ip -n %1 addr add %2/24 dev vb0 && ip -n %1 link set vb0 up")
            .arg(ns, QLatin1String(kAppServer)),
    };
    for (const QString& command : setup) {
      QByteArray out;
      if (sh(command, &out) != 0) return command + QStringLiteral(": ") + QString::fromUtf8(out);
    }
    QFile config(dir_.filePath(QStringLiteral("v2ray.json")));
    config.open(QIODevice::WriteOnly);
    config.write(QStringLiteral(R"({
      "log": {"loglevel": "warning"},
      "inbounds": [{"listen": "%1", "port": %2, "protocol": "vless",
                    "settings": {"clients": [{"id": "%3"}], "decryption": "none"}}],
      "outbounds": [{"protocol": "freedom"}]
    })")
                     .arg(QLatin1String(kAppServer))
                     .arg(kAppVlessPort)
                     .arg(QLatin1String(kAppUuid))
                     .toUtf8());
    config.close();
    const QString page = QStringLiteral(
                             "import http.server as h\n"
                             "class P(h.BaseHTTPRequestHandler):\n"
                             "  def do_GET(self):\n"
                             "    b = self.client_address[0].encode()\n"
                             "    self.send_response(200); self.send_header('Content-Length', "
                             "str(len(b))); self.end_headers(); self.wfile.write(b)\n"
                             "  def log_message(self, *a): pass\n"
                             "h.ThreadingHTTPServer(('%1', %2), P).serve_forever()\n")
                             .arg(QLatin1String(kAppTarget))
                             .arg(kAppHttpPort);
    startIn(v2ray_, QStringLiteral("v2ray"), {QStringLiteral("-config"), config.fileName()});
    startIn(page_, QStringLiteral("python3"), {QStringLiteral("-c"), page});
    const bool listening = test::waitUntil([&] {
      const QByteArray sockets = output(QStringLiteral("ip netns exec %1 ss -lnt").arg(ns));
      return sockets.contains(QByteArray(kAppServer) + ':' + QByteArray::number(kAppVlessPort)) &&
             sockets.contains(QByteArray(kAppTarget) + ':' + QByteArray::number(kAppHttpPort));
    });
    return listening ? QString()
                     : QStringLiteral("the servers did not come up: ") +
                           QString::fromUtf8(v2ray_.readAll());
  }

  ~ProxyNamespace() {
    for (QProcess* p : {&v2ray_, &page_}) {
      p->terminate();
      if (!p->waitForFinished(3000)) p->kill();
      p->waitForFinished(3000);
    }
    sh(QStringLiteral("ip netns del %1 2>/dev/null").arg(name_));
  }

  QString vlessLink() const {
    return QStringLiteral("vless://%1@%2:%3?security=none&type=tcp#V")
        .arg(QLatin1String(kAppUuid), QLatin1String(kAppServer))
        .arg(kAppVlessPort);
  }

 private:
  void startIn(QProcess& process, const QString& program, const QStringList& arguments) {
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
    process.start(
        QStringLiteral("ip"),
        QStringList{QStringLiteral("netns"), QStringLiteral("exec"), name_, program} + arguments);
    process.waitForStarted();
  }

  QString name_ = QStringLiteral("velmorin-app-test-%1").arg(getpid());
  QTemporaryDir dir_;
  QProcess v2ray_, page_;
};

class AppRoutingEngine : public ::testing::Test, public test::EngineConnection {
 protected:
  static void SetUpTestSuite() {
    skipReason = unavailable();
    if (!skipReason.isEmpty() || !insideOwnNamespace()) return;
    servers = new ProxyNamespace;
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
  static inline ProxyNamespace* servers = nullptr;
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
