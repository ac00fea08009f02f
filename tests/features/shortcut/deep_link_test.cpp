#include "features/shortcut/model/deep_link.h"
#include "core/logger/log_root.h"
#include "core/router/router_provider.h"
#include "features/shortcut/data/deep_link_service.h"
#include "features/shortcut/data/link_channel.h"
#include "features/shortcut/data/url_scheme_registration.h"
#include "features/shortcut/notifier/deep_link_listener.h"

#include "core/preferences/prefs_test_support.h"
#include "support/fake_clock.h"
#include "support/wait.h"

#include <QFile>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <memory>

namespace velmorin {
namespace {

using prefs_test::run;

// Started with a link to the settings; `listener` takes the links of later starts.
struct FakePlatform final : UrlSchemePlatform {
  std::optional<QString> initialLink() override { return QStringLiteral("velmorinvpn://settings"); }
  void setLinkListener(std::function<void(const QString&)> l) override { listener = std::move(l); }
  std::function<void(const QString&)> listener;
};

TEST(RouterDeepLink, LinksOpenTheLocationOfHostAndPath) {
  const struct {
    const char* link;
    std::optional<QString> location;
  } cases[] = {
      {"velmorinvpn://auth/verified", "/auth/verified"},
      {"velmorinvpn:///profile", "/profile"},
      {"velmorinvpn://settings?tab=1", "/settings"},
      {"velmorinvpn://settings#top", "/settings"},
      {"velmorinvpn://app/auth/verified", "/app/auth/verified"},
      {"velmorinvpn://settings//per-app-proxy", "/settings/per-app-proxy"},
      {"velmorinvpn://////", "/"},  // any run of empty steps is one
      {"velmorinvpn://settings///vpn-exceptions", "/settings/vpn-exceptions"},
      {"VelmorinVPN://settings", "/settings"},
      {"velmorinvpn://user@settings:80/vpn-exceptions", "/settings/vpn-exceptions"},
      // Locations the route table does not know are the router's to show as unknown.
      {"velmorinvpn://nowhere/at-all", "/nowhere/at-all"},
      {"velmorinvpn://settings/%2E%2E/intro", "/settings/../intro"},
      // Not ours: ignored.
      {"https://auth/verified", std::nullopt},
      {"file:///auth/verified", std::nullopt},
      {"/auth/verified", std::nullopt},
      {"not a link at all", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(locationOfLink(c.link), c.location) << c.link;
}

TEST(RouterDeepLink, LoggedLinksShowControlsAndDirectionMarksEscaped) {
  const struct {
    QString link;
    QString shown;
  } cases[] = {
      {"velmorinvpn://settings", "velmorinvpn://settings"},
      {"velmorinvpn://a\nb\tc", "velmorinvpn://a\\u000ab\\u0009c"},
      {QStringLiteral("velmorinvpn://\u202Egnp.exe"), "velmorinvpn://\\u202egnp.exe"},
      {QStringLiteral("x\u200Ey\u200F\u2066z\u2069\u061C"),
       "x\\u200ey\\u200f\\u2066z\\u2069\\u061c"},
      {QStringLiteral("caf\u00E9 \u4E2D"), QStringLiteral("caf\u00E9 \u4E2D")},
      {QString(301, 'a'), QString(300, 'a') + "..."},
  };
  for (const auto& c : cases) EXPECT_EQ(printableLink(c.link), c.shown) << c.link.toStdString();
}

TEST(RouterDeepLink, ListenerFollowsInitialAndLaterLinksAndIgnoresOtherTexts) {
  prefs_test::RecordingPrinter* printer = nullptr;
  auto recording = std::make_shared<prefs_test::RecordingPrinter>();
  printer = recording.get();
  log_root::set(recording, LogThreshold::All);

  auto platform = std::make_shared<FakePlatform>();
  auto router = std::make_shared<Router>(Router::Options{});
  ProviderContainer container({urlSchemePlatformProvider.overrideWithValue(platform),
                               routerProvider.overrideWithValue(router)});
  run(container.read(deepLinkServiceProvider)->init());
  EXPECT_EQ(router->location(), "/");  // held until the listener comes

  container.notifier(applicationViewUpProvider).markUp();
  auto sub = container.listen(deepLinkListenerProvider, [](Unit) {});
  EXPECT_EQ(router->location(), "/settings");
  platform->listener("velmorinvpn://auth/verified");
  EXPECT_EQ(router->location(), "/auth/verified");
  platform->listener("velmorinvpn://nowhere\nforged line");
  platform->listener("https://profile");
  EXPECT_EQ(router->location(), "/auth/verified");
  // A link of ours to a page the client does not have: the router's page for an unknown one.
  platform->listener("velmorinvpn://settings/no-such-page");
  EXPECT_EQ(router->location(), "/settings/no-such-page");
  EXPECT_FALSE(router->stack().back().match);
  EXPECT_FALSE(router->stack().back().error.isEmpty());
  platform->listener("velmorinvpn://settings/%2E%2E/intro");  // no way out of the route table
  EXPECT_FALSE(router->stack().back().match);

  QStringList auth;
  for (const auto& r : printer->records) {
    if (r.loggerName == "auth") auth << r.message;
  }
  EXPECT_TRUE(auth.contains("DeepLinkService: Initial link received: velmorinvpn://settings"));
  EXPECT_TRUE(auth.contains(">>>> DeepLinkListener PROVIDER IS NOW ACTIVE! <<<<"));
  EXPECT_TRUE(auth.contains(
      "DeepLinkService: Link received via listener (Desktop): velmorinvpn://auth/verified"));
  EXPECT_TRUE(
      auth.contains("DeepLinkListener: Received link string: \"velmorinvpn://auth/verified\""));
  EXPECT_TRUE(
      auth.contains("DeepLinkListener: Parsed full path: \"/auth/verified\". Navigating..."));
  EXPECT_TRUE(auth.contains(
      "DeepLinkListener: Received link string: \"velmorinvpn://nowhere\\u000aforged line\""));
  log_root::set(nullptr, LogThreshold::All);
}

// The start-up step reads the listener long before the application view shows its router: the
// start's own link and those of second starts meanwhile wait for the view's router.
TEST(RouterDeepLink, LinksDuringStartUpReachTheRouterOfTheApplicationView) {
  auto platform = std::make_shared<FakePlatform>();
  auto router = std::make_shared<Router>(Router::Options{});
  ProviderContainer container({urlSchemePlatformProvider.overrideWithValue(platform),
                               routerProvider.overrideWithValue(router)});
  run(container.read(deepLinkServiceProvider)->init());
  container.read(deepLinkListenerProvider);
  QCoreApplication::processEvents();
  container.flushDisposals();
  EXPECT_FALSE(container.exists(routerProvider));
  platform->listener("velmorinvpn://settings/vpn-exceptions");

  // The shell comes up: the links are followed in order on the router it shows.
  container.notifier(applicationViewUpProvider).markUp();
  QStringList locations;
  QObject::connect(router.get(), &Router::changed, [&] { locations << router->location(); });
  auto shell = container.listen(routerProvider, [](const auto&) {});
  auto sub = container.listen(deepLinkListenerProvider, [](Unit) {});
  EXPECT_EQ(locations, QStringList({"/settings", "/settings/vpn-exceptions"}));
  platform->listener("velmorinvpn://logs");
  EXPECT_EQ(router->location(), "/logs");
}

TEST(RouterDeepLink, InitialLinkIsTheFirstArgumentOfTheScheme) {
  EXPECT_EQ(linkArgument({"/usr/bin/velmorinvpn", "--x", "velmorinvpn://profile"}),
            QString("velmorinvpn://profile"));
  EXPECT_EQ(linkArgument({"velmorinvpn://not-an-argument"}), std::nullopt);
  EXPECT_EQ(linkArgument({"/usr/bin/velmorinvpn", "https://profile"}), std::nullopt);
}

// ---- registration ----

struct FakeRunner final : CommandRunner {
  bool isAvailable(const QString& program) const override {
    return available && program == "xdg-mime";
  }
  bool start(const QString& program, const QStringList& arguments) override {
    calls.push_back({program, arguments});
    return true;
  }
  bool available = true;
  std::vector<std::pair<QString, QStringList>> calls;
};

TEST(RouterUrlScheme, RegistrationWritesTheHandlerEntryAndSetsTheDefault) {
  QTemporaryDir dataHome;
  FakeRunner runner;
  const QString exe = "/opt/velmorin vpn/bin/velmorin\"vpn$HOME`x`\\%";
  ASSERT_TRUE(registerUrlScheme(exe, dataHome.path(), runner));

  QFile file(dataHome.filePath("applications/velmorinvpn-url-handler.desktop"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QString entry = QString::fromUtf8(file.readAll());
  EXPECT_TRUE(entry.startsWith("[Desktop Entry]\n"));
  EXPECT_TRUE(entry.contains("\nType=Application\n"));
  EXPECT_TRUE(entry.contains("\nMimeType=x-scheme-handler/velmorinvpn;\n"));
  EXPECT_TRUE(entry.contains(
      "\nExec=\"/opt/velmorin vpn/bin/velmorin\\\\\"vpn\\\\$HOME\\\\`x\\\\`\\\\\\\\%%\" %u\n"))
      << entry.toStdString();
  ASSERT_EQ(runner.calls.size(), 1u);
  EXPECT_EQ(runner.calls[0].first, "xdg-mime");
  EXPECT_EQ(runner.calls[0].second, (QStringList{"default", "velmorinvpn-url-handler.desktop",
                                                 "x-scheme-handler/velmorinvpn"}));

  // Written again at every start; without xdg-mime only the entry is written.
  runner.available = false;
  ASSERT_TRUE(registerUrlScheme("/usr/bin/velmorinvpn", dataHome.path(), runner));
  ASSERT_TRUE(file.seek(0));
  file.close();
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_TRUE(QString::fromUtf8(file.readAll()).contains("\nExec=\"/usr/bin/velmorinvpn\" %u\n"));
  EXPECT_EQ(runner.calls.size(), 1u);

  EXPECT_FALSE(registerUrlScheme("/usr/bin/evil\nExec=rm", dataHome.path(), runner));
}

// ---- hand-over from a second start ----

/// A second start handing over from a thread of its own (it blocks until the answer), while
/// this thread's event loop serves the running client's end.
HandOver handOver(const QString& name, const QString& link, int connectMs = 1000) {
  auto second =
      std::async(std::launch::async, [=] { return handOverLink(name, link, connectMs, 10000); });
  EXPECT_TRUE(test::waitUntil(
      [&] { return second.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  return second.get();
}

// The channel's socket file is the user's alone (on Windows the channel is a named pipe).
TEST(RouterLinkChannel, TheSocketFileIsTheUsersAlone) {
  QTemporaryDir runtime;
  const QString name = runtime.filePath("links");
  LinkChannel running(name);
  ASSERT_TRUE(running.listen());
  ASSERT_TRUE(QFile::exists(name));
  EXPECT_EQ(QFile::permissions(name) &
                (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup | QFile::WriteGroup),
            QFile::Permissions());
}

TEST(RouterLinkChannel, SecondStartHandsItsLinkToTheRunningClientAndLearnsWhetherItWasTaken) {
  QTemporaryDir runtime;
  const QString name = runtime.filePath("links");
  EXPECT_EQ(handOver(name, "velmorinvpn://profile", 200), HandOver::noClient);

  LinkChannel running(name);
  ASSERT_TRUE(running.listen());
  LinkChannel second(name);
  EXPECT_FALSE(second.listen());  // one client listens

  QSignalSpy received(&running, &LinkChannel::linkReceived);
  QSignalSpy woken(&running, &LinkChannel::wakeRequested);
  EXPECT_EQ(handOver(name, "velmorinvpn://auth/verified"), HandOver::taken);
  // A start without a link wakes the running client; so does one with a link.
  EXPECT_EQ(handOver(name, ""), HandOver::taken);
  EXPECT_EQ(handOver(name, "velmorinvpn://settings"), HandOver::taken);
  EXPECT_EQ(handOver(name, QString(LinkChannel::maxLinkBytes + 10, 'x')), HandOver::refused);
  test::drainEvents();
  ASSERT_EQ(received.size(), 2);
  EXPECT_EQ(received[0][0].toString(), "velmorinvpn://auth/verified");
  EXPECT_EQ(received[1][0].toString(), "velmorinvpn://settings");
  EXPECT_EQ(woken.size(), 3);
}

// Start-up reaches the link service late (after the boot gate's checks): a link that comes
// before is kept and followed after the link the client was started with.
TEST(RouterLinkChannel, LinksBeforeTheLinkServiceAreKeptAndFollowedInOrder) {
  QTemporaryDir runtime;
  const QString name = runtime.filePath("links");
  FakeClock clock;
  LinkChannel running(name, nullptr, clock);
  ASSERT_TRUE(running.listen());
  EXPECT_EQ(handOver(name, "velmorinvpn://settings"), HandOver::taken);
  EXPECT_EQ(handOver(name, "velmorinvpn://auth/verified"), HandOver::taken);

  // Only so many are kept; a start whose link is not kept learns it.
  for (int i = 2; i < LinkChannel::maxKeptLinks; ++i) {
    if (i % LinkChannel::maxLinksPerSecond == 0) clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(handOver(name, QStringLiteral("velmorinvpn://logs")), HandOver::taken) << i;
  }
  clock.advance(std::chrono::seconds(1));
  EXPECT_EQ(handOver(name, "velmorinvpn://about"), HandOver::refused);

  auto platform = std::make_shared<CommandLineUrlScheme>(
      QStringList{"velmorinvpn", "velmorinvpn://profile"}, &running);
  auto router = std::make_shared<Router>(Router::Options{});
  ProviderContainer container({urlSchemePlatformProvider.overrideWithValue(platform),
                               routerProvider.overrideWithValue(router)});
  QStringList locations;
  QObject::connect(router.get(), &Router::changed, [&] {
    if (locations.isEmpty() || locations.back() != router->location())
      locations << router->location();
  });
  run(container.read(deepLinkServiceProvider)->init());
  container.notifier(applicationViewUpProvider).markUp();
  auto sub = container.listen(deepLinkListenerProvider, [](Unit) {});
  ASSERT_TRUE(test::waitUntil([&] { return locations.size() >= 3; }));
  EXPECT_EQ(locations.mid(0, 3), QStringList({"/profile", "/settings", "/auth/verified"}));
  EXPECT_TRUE(running.takeKept().isEmpty());

  // From now on links go straight to the service.
  EXPECT_EQ(handOver(name, "velmorinvpn://about"), HandOver::taken);
  EXPECT_TRUE(test::waitUntil([&] { return router->location() == "/about"; }));
}

// Whatever a local program pushes into the channel stays bounded.
TEST(RouterLinkChannel, ConnectionsLinksAndTimeAreBounded) {
  QTemporaryDir runtime;
  const QString name = runtime.filePath("links");
  FakeClock clock;
  LinkChannel running(name, nullptr, clock);
  ASSERT_TRUE(running.listen());
  QSignalSpy received(&running, &LinkChannel::linkReceived);
  const auto connected = [](QLocalSocket& socket) {
    return socket.state() == QLocalSocket::ConnectedState;
  };

  // A flood of links on one connection: a few are taken, then the connection is closed.
  QLocalSocket flood;
  flood.connectToServer(name);
  ASSERT_TRUE(flood.waitForConnected(1000));
  QByteArray links;
  for (int i = 0; i < 45000; ++i) links += "velmorinvpn://settings\n";
  flood.write(links);
  flood.flush();
  (void)test::waitUntil([&] { return !connected(flood); });
  EXPECT_FALSE(connected(flood));
  EXPECT_EQ(received.size(), LinkChannel::maxLinksPerConnection);

  // Links within one second beyond the budget are dropped; a second later they pass again.
  received.clear();
  for (int i = 0; i < LinkChannel::maxLinksPerSecond + 2; ++i) {
    QLocalSocket socket;
    socket.connectToServer(name);
    ASSERT_TRUE(socket.waitForConnected(1000));
    socket.write("velmorinvpn://profile\n");
    socket.flush();
    (void)QTest::qWaitFor([&] { return !connected(socket); }, 200);
  }
  EXPECT_TRUE(test::waitUntil([&] { return received.size() >= 1; }));
  test::drainEvents();
  EXPECT_EQ(received.size(), 1) << "the flood above used up this second's budget but one";
  EXPECT_EQ(handOver(name, "velmorinvpn://settings"), HandOver::refused);
  clock.advance(std::chrono::milliseconds(1000));
  EXPECT_EQ(handOver(name, "velmorinvpn://settings"), HandOver::taken);
  EXPECT_TRUE(test::waitUntil([&] { return received.size() == 2; }));

  // Idle connections: only a few at once, and each is closed after a few seconds. The ends of
  // the connections above reach this side late on a slow machine (Wine's pipes): each would
  // still take a place.
  EXPECT_TRUE(test::waitUntil([&] { return running.openConnections() == 0; }));
  std::vector<std::unique_ptr<QLocalSocket>> idle;
  for (int i = 0; i < LinkChannel::maxConnections + 3; ++i) {
    idle.push_back(std::make_unique<QLocalSocket>());
    idle.back()->connectToServer(name);
    idle.back()->waitForConnected(1000);
  }
  const auto stillOpen = [&] {
    return std::count_if(idle.begin(), idle.end(), [&](const auto& s) { return connected(*s); });
  };
  EXPECT_TRUE(test::waitUntil([&] { return stillOpen() <= LinkChannel::maxConnections; }));
  test::drainEvents();
  EXPECT_EQ(stillOpen(), LinkChannel::maxConnections);
  clock.advance(std::chrono::seconds(LinkChannel::connectionSeconds));
  EXPECT_TRUE(test::waitUntil([&] { return stillOpen() == 0; }));
  // A start after that is served as ever.
  EXPECT_EQ(handOver(name, "velmorinvpn://profile"), HandOver::taken);
  EXPECT_TRUE(test::waitUntil([&] { return received.size() == 3; }));
}

TEST(RouterLinkChannel, ListenReplacesTheSocketOfAClientThatIsGone) {
  QTemporaryDir runtime;
  const QString name = runtime.filePath("links");
  QFile stale(name);
  ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
  stale.close();
  LinkChannel channel(name);
  EXPECT_TRUE(channel.listen());
}

}  // namespace
}  // namespace velmorin
