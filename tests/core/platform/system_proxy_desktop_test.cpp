// The system proxy against real desktop settings: GSettings on a dconf service behind a session
// bus of the test's own, and KDE's kioslaverc, both in a throw-away config folder; the engine's
// mixed port read back by the desktops' own tools and by libproxy.
#include "core/platform/desktop_session.h"
#include "core/platform/system_proxy.h"
#include "core/platform/system_proxy_owner.h"
#include "features/connection/connection_test_support.h"
#include "features/connection/engine_connection.h"
#include "singbox/service/engine_test_support.h"
#include "support/await_task.h"
#include "support/engine_library.h"

#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QTest>

#include <csignal>

#include <gtest/gtest.h>

#ifdef VELMORIN_REAL_ENGINE
#include "engine/real_engine_fixture.h"
#include "features/config/data/dynamic_config_service.h"
#include "support/wait.h"
#endif

namespace velmorin {
namespace {

using test::await;
using test::DesktopSession;
using Json = nlohmann::ordered_json;

/// The real desktop tools of the session, each run bounded.
DesktopTools sessionTools() { return DesktopTools::system(Clock::system()); }

/// Whether both desktops point at `port` on loopback.
bool desktopsPointAt(int port) {
  const QString address = QStringLiteral("127.0.0.1 %1\n").arg(port);
  return DesktopSession::gsettings({QStringLiteral("get"), QStringLiteral("org.gnome.system.proxy"),
                                    QStringLiteral("mode")}) == QLatin1String("'manual'\n") &&
         DesktopSession::gsettings(
             {QStringLiteral("get"), QStringLiteral("org.gnome.system.proxy.http"),
              QStringLiteral("port")}) == QString::number(port) + QLatin1Char('\n') &&
         DesktopSession::kio(QStringLiteral("httpProxy")) == QStringLiteral("http://") + address &&
         DesktopSession::kio(QStringLiteral("ProxyType")) == QLatin1String("1\n");
}

/// A configuration of one outbound to a closed loopback port: the stand-in engine starts on it.
QString standInConfig() {
  return QString::fromStdString(Json{
      {"outbounds",
       Json::array(
           {{{"type", "vless"}, {"tag", "de"}, {"server", "127.0.0.1"}, {"server_port", 9}}})},
      {"route", {{"final", "de"}}}}.dump());
}

/// The desktop session and a connection on the stand-in engine whose repository owns the proxy.
class SystemProxyDesktop : public ::testing::Test, public test::EngineConnection {
 protected:
  void SetUp() override {
    const QStringList missing = DesktopSession::missingPrograms();
    if (!missing.isEmpty()) GTEST_SKIP() << "missing: " << missing.join(' ').toStdString();
    ASSERT_EQ(session.start(), QString());
    ASSERT_TRUE(home.isValid());
    openEngine(testing::standInEnginePath());
    options.region = QStringLiteral("other");
    options.blockAds = false;
    options.mixedPort = testing::freePort();
    options.localDnsPort = testing::freePort();
    options.setSystemProxy = true;
    owner = std::make_shared<SystemProxyOwner>(recordFile(), sessionTools());
    buildRepository(std::make_shared<test::FakePlatform>(true), owner);
  }
  void TearDown() override {
    closeEngine();
    SingboxBindings::setLibraryPath({});
  }
  QString recordFile() const {
    return dirs.workingDir.filePath(QStringLiteral("system_proxy.json"));
  }

  DesktopSession session;
  std::shared_ptr<SystemProxyOwner> owner;
};

TEST_F(SystemProxyDesktop, FollowsTheMixedPortAcrossReconnectsAndGivesTheUsersOwnProxyBack) {
  DesktopSession::setUsersOwnProxy();
  DesktopSession::setKio(QStringLiteral("Agent"), QStringLiteral("x"));  // beside the proxy
  const QString before = DesktopSession::everything();
  const QString dconfBefore = DesktopSession::dconfDump();
  const QByteArray rcBefore = session.kioslavercBytes();

  ASSERT_TRUE(connect(standInConfig())) << boxLog().toStdString();
  ASSERT_TRUE(test::waitUntil([&] { return desktopsPointAt(int(options.mixedPort)); }))
      << DesktopSession::everything().toStdString();
  EXPECT_EQ(
      DesktopSession::gsettings({QStringLiteral("get"), QStringLiteral("org.gnome.system.proxy"),
                                 QStringLiteral("ignore-hosts")}),
      QStringLiteral("['localhost', '127.0.0.0/8', '::1']\n"));  // bypass-lan off: loopback only
  EXPECT_EQ(QFileInfo(recordFile()).permissions(),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);

  // Another mixed port and bypass-lan, applied by a reconnect: the desktop follows, and the record
  // still holds the user's values.
  ASSERT_TRUE(disconnect());
  EXPECT_EQ(DesktopSession::everything(), before);
  options.mixedPort = testing::freePort();
  options.bypassLan = true;
  ASSERT_TRUE(connect(standInConfig())) << boxLog().toStdString();
  ASSERT_TRUE(test::waitUntil([&] { return desktopsPointAt(int(options.mixedPort)); }));
  EXPECT_TRUE(test::waitUntil([&] {
    return DesktopSession::kio(QStringLiteral("NoProxyFor"))
        .contains(QLatin1String("192.168.0.0/16"));
  })) << DesktopSession::everything().toStdString();

  ASSERT_TRUE(disconnect());
  EXPECT_EQ(DesktopSession::everything(), before);
  // Byte for byte: GSettings' keys the user never set are at their defaults again, not set to
  // them.
  EXPECT_EQ(DesktopSession::dconfDump(), dconfBefore);
  EXPECT_EQ(session.kioslavercBytes(), rcBefore);
  EXPECT_FALSE(QFile::exists(recordFile()));
}

/// `dconf dump /`, read without turning the event loop.
QString dconfDumpNow() {
  QProcess process;
  process.start(QStringLiteral("dconf"), {QStringLiteral("dump"), QStringLiteral("/")});
  process.waitForFinished(30000);
  return QString::fromUtf8(process.readAllStandardOutput());
}

/// GSettings' HTTP port as `gsettings` prints it, read without turning the event loop.
QString gsettingsHttpPortNow() {
  QProcess process;
  process.start(QStringLiteral("gsettings"),
                {QStringLiteral("get"), QStringLiteral("org.gnome.system.proxy.http"),
                 QStringLiteral("port")});
  process.waitForFinished(30000);
  return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// The button says Connected only when programs that follow the desktop's setting reach the
// engine; a server switch never gives the user's proxy back between the two runs.
TEST_F(SystemProxyDesktop, ConnectedWhenTheDesktopPointsAtTheEngineAndASwitchKeepsIt) {
  DesktopSession::setUsersOwnProxy();
  const QString before = DesktopSession::everything();
  QStringList portWhenConnected;
  auto watch = repository->watchConnectionStatus().listen([&](const ConnectionStatus& status) {
    if (status == ConnectionStatus::connected()) portWhenConnected << gsettingsHttpPortNow();
  });

  ASSERT_TRUE(connect(standInConfig())) << boxLog().toStdString();
  ASSERT_EQ(portWhenConnected, QStringList{QString::number(options.mixedPort)});

  // The switch: the stop of a reconnect leaves the desktop on the engine's port, the next run
  // moves it to its own.
  const int first = int(options.mixedPort);
  ASSERT_TRUE(await(repository->disconnectToReconnect().run()).isRight());
  ASSERT_TRUE(test::waitUntil(
      [&] { return !statuses.isEmpty() && statuses.last() == ConnectionStatus::disconnected(); }));
  test::drainEvents();
  EXPECT_TRUE(desktopsPointAt(first)) << DesktopSession::everything().toStdString();
  options.mixedPort = testing::freePort();
  ASSERT_TRUE(connect(standInConfig())) << boxLog().toStdString();
  EXPECT_EQ(portWhenConnected.last(), QString::number(options.mixedPort));
  EXPECT_TRUE(desktopsPointAt(int(options.mixedPort)));

  ASSERT_TRUE(disconnect());
  EXPECT_EQ(DesktopSession::everything(), before);
  EXPECT_FALSE(QFile::exists(recordFile()));
}

// A reconnect whose connect fails gives the values back at once.
TEST_F(SystemProxyDesktop, AReconnectWhoseConnectFailsGivesTheProxyBack) {
  DesktopSession::setUsersOwnProxy();
  const QString before = DesktopSession::everything();
  ASSERT_TRUE(connect(standInConfig()));
  ASSERT_TRUE(await(repository->disconnectToReconnect().run()).isRight());
  EXPECT_FALSE(
      await(repository->connect(QStringLiteral("{not a configuration"), options, false).run())
          .isRight());
  EXPECT_TRUE(test::waitUntil([&] { return DesktopSession::everything() == before; }))
      << DesktopSession::everything().toStdString();
}

// A desktop without KDE's file and with GSettings at its defaults (GNOME with KDE's tools
// installed) is so again when the button says disconnected.
TEST_F(SystemProxyDesktop, TheDesktopIsAsBeforeWhenTheButtonSaysDisconnected) {
  ASSERT_FALSE(QFile::exists(session.kioslaverc()));
  const QString dconfBefore = DesktopSession::dconfDump();
  ASSERT_TRUE(connect(standInConfig()));
  ASSERT_TRUE(test::waitUntil([&] { return desktopsPointAt(int(options.mixedPort)); }));
  QString dconfWhenDisconnected;
  QByteArray rcWhenDisconnected;
  auto watch = repository->watchConnectionStatus().listen([&](const ConnectionStatus& status) {
    if (status == ConnectionStatus::disconnected() && rcWhenDisconnected.isEmpty()) {
      dconfWhenDisconnected = dconfDumpNow();
      rcWhenDisconnected = session.kioslavercBytes();
    }
  });
  ASSERT_TRUE(disconnect());
  ASSERT_TRUE(test::waitUntil([&] { return !rcWhenDisconnected.isEmpty(); }));
  EXPECT_EQ(rcWhenDisconnected, "<none>");
  EXPECT_EQ(dconfWhenDisconnected, dconfBefore);
  EXPECT_EQ(session.kioslavercBytes(), "<none>");
}

// Quitting gives the desktop and the temporary files back before the engine is stopped; a run
// that comes up afterwards leaves the desktop alone.
TEST_F(SystemProxyDesktop, QuittingGivesEverythingBackBeforeTheEngineStops) {
  DesktopSession::setUsersOwnProxy();
  const QString dconfBefore = DesktopSession::dconfDump();
  const QByteArray rcBefore = session.kioslavercBytes();
  ASSERT_TRUE(connect(standInConfig()));
  ASSERT_TRUE(test::waitUntil([&] { return desktopsPointAt(int(options.mixedPort)); }));
  ASSERT_TRUE(QFile::exists(repository->tempConfigFile()));

  await(repository->giveBackBeforeQuit());
  EXPECT_EQ(DesktopSession::dconfDump(), dconfBefore);
  EXPECT_EQ(session.kioslavercBytes(), rcBefore);
  EXPECT_FALSE(QFile::exists(repository->tempConfigFile()));
  EXPECT_FALSE(QFile::exists(recordFile()));

  ASSERT_TRUE(await(repository->disconnectToReconnect().run()).isRight());
  ASSERT_TRUE(connect(standInConfig()));
  EXPECT_EQ(DesktopSession::dconfDump(), dconfBefore);
  EXPECT_FALSE(QFile::exists(recordFile()));
  ASSERT_TRUE(disconnect());
}

TEST_F(SystemProxyDesktop, AnEngineThatStopsOnItsOwnGivesTheProxyBack) {
  const QString before = DesktopSession::everything();
  ASSERT_TRUE(connect(standInConfig()));
  ASSERT_TRUE(test::waitUntil([&] { return desktopsPointAt(int(options.mixedPort)); }));
  // Stopped behind the repository's back, as an engine failure would.
  ASSERT_TRUE(await(engine->stop().run()).isRight());
  EXPECT_TRUE(test::waitUntil([&] { return DesktopSession::everything() == before; }))
      << DesktopSession::everything().toStdString();
  EXPECT_TRUE(test::waitUntil([&] { return !QFile::exists(recordFile()); }));
}

TEST_F(SystemProxyDesktop, TunAndPlainProxyModesLeaveTheDesktopAlone) {
  DesktopSession::setUsersOwnProxy();
  const QString before = DesktopSession::everything();
  struct Mode {
    const char* name;
    bool tun;
  };
  for (const Mode mode : {Mode{"proxy", false}, Mode{"tun", true}}) {
    SCOPED_TRACE(mode.name);
    options.setSystemProxy = false;
    options.enableTun = mode.tun;
    ASSERT_TRUE(connect(standInConfig())) << boxLog().toStdString();
    QCoreApplication::processEvents();
    ASSERT_TRUE(disconnect());
    EXPECT_EQ(DesktopSession::everything(), before);
    EXPECT_FALSE(QFile::exists(recordFile()));
  }
}

TEST_F(SystemProxyDesktop, WithoutADesktopSettingConnectingWorksAndTheEngineLogSaysSoOnce) {
  const QString engineLog = dirs.workingDir.filePath(QStringLiteral("box.log"));
  const DesktopTools nothing{[](const QString&) { return false; }, false};
  buildRepository(
      std::make_shared<test::FakePlatform>(true),
      std::make_shared<SystemProxyOwner>(recordFile(), nothing, [engineLog](const QString& text) {
        appendEngineLogWarning(engineLog, text);
      }));
  ASSERT_TRUE(connect(standInConfig()));
  const QByteArray notice = "WARN system proxy: no desktop proxy setting was found";
  ASSERT_TRUE(test::waitUntil([&] { return boxLog().contains(notice); })) << boxLog().toStdString();
  ASSERT_TRUE(disconnect());
  EXPECT_EQ(boxLog().count(notice), 1);
  EXPECT_FALSE(QFile::exists(recordFile()));
}

// The client killed while connected: a child run of this binary connects and is killed with
// SIGKILL; the next start's check gives the desktop back before it looks.
TEST_F(SystemProxyDesktop, AKilledClientsProxyIsGivenBackByTheNextStartBeforeTheCheck) {
  DesktopSession::setUsersOwnProxy();
  const QString before = DesktopSession::everything();
  const int port = testing::freePort();

  QProcess client;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("VELMORIN_TEST_CLIENT_HOME"), dirs.workingDir.path());
  env.insert(QStringLiteral("VELMORIN_TEST_CLIENT_PORT"), QString::number(port));
  // The test binary's start hides the desktop from its tests; the client is given this one back.
  env.insert(QStringLiteral("VELMORIN_TEST_CLIENT_CONFIG"),
             qEnvironmentVariable("XDG_CONFIG_HOME"));
  env.insert(QStringLiteral("VELMORIN_TEST_CLIENT_BUS"),
             qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"));
  client.setProcessEnvironment(env);
  client.start(QCoreApplication::applicationFilePath(),
               {QStringLiteral("--gtest_filter=SystemProxyClientRun.ConnectsAndWaitsToBeKilled")});
  ASSERT_TRUE(client.waitForStarted(10000));
  const bool pointed = test::waitUntil([&] { return desktopsPointAt(port); });
  ::kill(pid_t(client.processId()), SIGKILL);
  client.waitForFinished(10000);
  ASSERT_TRUE(pointed) << client.readAll().toStdString();
  ASSERT_TRUE(QFile::exists(recordFile()));

  DesktopProxyUtils check(sessionTools(), [this] { return owner->release(); });
  await(check.restoreLeftover());
  EXPECT_EQ(DesktopSession::everything(), before);
  EXPECT_TRUE(await(check.isProxyEnabled()));  // the user's own manual proxy, not the client's
  EXPECT_FALSE(QFile::exists(recordFile()));
}

// The record of the user's own values survives writing whatever its keys and values hold:
// characters outside the BMP, and a U+FEFF that begins a key or a value (which Qt's JSON reader
// would take for a byte order mark and drop).
TEST(SystemProxyRecordFile, EveryRecordReadsBackAsWritten) {
  const QString bom(QChar(0xFEFF));
  const QString emoji = QStringLiteral("\U0001F600");
  const std::vector<SystemProxyRecord> records = {
      {{QStringLiteral("kioslaverc"),
        {{QStringLiteral("ProxyType"), QStringLiteral("1")}, {emoji, std::nullopt}}}},
      {{emoji + QStringLiteral("Z"),
        {{bom + QStringLiteral("b"), bom}, {QStringLiteral("ZZ"), emoji}}}},
      {{bom, {{bom, bom + bom}}}},
  };
  for (const SystemProxyRecord& record : records) {
    const QByteArray written = writeSystemProxyRecord(record);
    SCOPED_TRACE(written.toStdString());
    const auto again = readSystemProxyRecord(written);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*again, record);
  }
}

/// The killed client of the test above; does nothing unless that test starts it.
TEST(SystemProxyClientRun, ConnectsAndWaitsToBeKilled) {
  const QString workingDir = qEnvironmentVariable("VELMORIN_TEST_CLIENT_HOME");
  if (workingDir.isEmpty()) GTEST_SKIP() << "started only as the killed client";
  qputenv("XDG_CONFIG_HOME", qgetenv("VELMORIN_TEST_CLIENT_CONFIG"));
  qputenv("DBUS_SESSION_BUS_ADDRESS", qgetenv("VELMORIN_TEST_CLIENT_BUS"));
  test::EngineConnection client;
  client.openEngine(testing::standInEnginePath());
  client.options.region = QStringLiteral("other");
  client.options.mixedPort = qEnvironmentVariableIntValue("VELMORIN_TEST_CLIENT_PORT");
  client.options.localDnsPort = testing::freePort();
  client.options.setSystemProxy = true;
  client.buildRepository(std::make_shared<test::FakePlatform>(true),
                         std::make_shared<SystemProxyOwner>(
                             workingDir + QStringLiteral("/system_proxy.json"), sessionTools()));
  ASSERT_TRUE(client.connect(standInConfig()));
  QEventLoop().exec();  // until killed: the test above ends this process
}

#ifdef VELMORIN_REAL_ENGINE

/// The real engine behind a loopback proxy server, in System Proxy mode.
class SystemProxyRealEngine : public test::RealEngineFixture {
 protected:
  void SetUp() override {
    const QStringList missing = DesktopSession::missingPrograms();
    if (!missing.isEmpty()) GTEST_SKIP() << "missing: " << missing.join(' ').toStdString();
    ASSERT_EQ(session.start(), QString());
    RealEngineFixture::SetUp();
    options.setSystemProxy = true;
    buildRepository(
        std::make_shared<test::FakePlatform>(true),
        std::make_shared<SystemProxyOwner>(
            dirs.workingDir.filePath(QStringLiteral("system_proxy.json")), sessionTools()));
  }
  DesktopSession session;
};

TEST_F(SystemProxyRealEngine, LibproxyFindsTheMixedPortAndCurlReachesTheTargetThroughTheServer) {
  DesktopSession::setUsersOwnProxy();
  const QString before = DesktopSession::everything();
  const ServerEntity server(QStringLiteral("1"), QStringLiteral("Land"), QStringLiteral("City"),
                            servers->vlessLink("sysproxy"));
  const QString config =
      DynamicConfigService().generateConfig({server}, server, QStringLiteral("Auto"));
  ASSERT_TRUE(connect(config)) << boxLog().toStdString();
  ASSERT_TRUE(test::waitUntil([&] { return desktopsPointAt(int(options.mixedPort)); }))
      << DesktopSession::everything().toStdString();

  const QString target = page.url(QStringLiteral("/page"));
  const QString mixed = QStringLiteral("http://127.0.0.1:%1").arg(options.mixedPort);
  // One line per URL, its proxies in order of preference.
  const QStringList answers =
      DesktopSession::run(QStringLiteral("proxy"),
                          {QStringLiteral("http://outside.example/"), target})
          .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  ASSERT_EQ(answers.size(), 2) << answers.join('|').toStdString();
  EXPECT_EQ(answers[0].split(QLatin1Char(' ')).first(), mixed) << answers[0].toStdString();
  EXPECT_EQ(answers[1], QStringLiteral("direct://"));

  const int seenBefore = int(servers->accessLog().count("email: vless"));
  EXPECT_EQ(DesktopSession::run(
                QStringLiteral("curl"),
                {QStringLiteral("-s"), QStringLiteral("-m"), QStringLiteral("15"),
                 QStringLiteral("-x"), answers[0].split(QLatin1Char(' ')).first(), target}),
            QString::fromUtf8(test::kPageBody));
  EXPECT_TRUE(
      test::waitUntil([&] { return servers->accessLog().count("email: vless") > seenBefore; }));

  ASSERT_TRUE(disconnect());
  EXPECT_EQ(DesktopSession::everything(), before);
}

#endif  // VELMORIN_REAL_ENGINE

}  // namespace
}  // namespace velmorin
