#include "features/proxy/notifier/ip_info_notifier.h"

#include "core/preferences/preferences.h"
#include "features/proxy/model/proxy_failure.h"
#include "ip_info_test_support.h"
#include "support/wait.h"

#include <QTest>

using namespace std::chrono_literals;

namespace velmorin::ip_info_test {
namespace {

const IpInfo kFirst{"203.0.113.1",   "DE",      "Hesse",          "Frankfurt am Main",
                    "Europe/Berlin", "AS64500", "Example Transit"};

class IpInfoHolder : public IpInfoFixture {
 protected:
  void SetUp() override {
    IpInfoFixture::SetUp();
    watcher = container->listen(ipInfoNotifierProvider,
                                [this](const AsyncValue<IpInfo>& v) { seen << v; });
  }
  void TearDown() override {
    watcher = {};
    IpInfoFixture::TearDown();
  }

  AsyncValue<IpInfo> value() { return container->read(ipInfoNotifierProvider); }
  IpInfoNotifier& holder() { return container->notifier(ipInfoNotifierProvider); }
  void setRunning(bool running) {
    container->notifier(testRunningProvider).set(running);
    QCoreApplication::sendPostedEvents();
  }
  void setAutoCheck(bool on) {
    ASSERT_TRUE(run(container->notifier(Preferences::autoCheckIp).update(on)));
  }
  /// Waits until the value is settled (not loading) and gives it.
  AsyncValue<IpInfo> settled() {
    EXPECT_TRUE(test::waitUntil([&] { return !value().isLoading(); }));
    return value();
  }
  std::optional<ProxyFailure::Kind> failureOf(const AsyncValue<IpInfo>& v) {
    if (v.isLoading() || !v.errorOrNull()) return std::nullopt;
    const auto* failure = v.errorOrNull()->as<ProxyFailure>();
    return failure ? std::optional(failure->kind()) : std::nullopt;
  }
  void startRefresh(bool clearCurrent = false) {
    auto task = holder().refresh(clearCurrent);
    tasks.push_back(std::move(task));
    QCoreApplication::sendPostedEvents();
  }
  /// Starts the engine and waits for the first lookup's result.
  void startEngine() {
    setRunning(true);
    clock.advance(500ms);
    ASSERT_TRUE(settled().valueOrNull());
  }
  QStringList debugLines() const {
    return messages(QStringLiteral("IpInfoNotifier"), LogSeverity::Debug);
  }

  QList<AsyncValue<IpInfo>> seen;
  ProviderSubscription watcher;
  std::vector<QCoro::Task<>> tasks;
};

TEST_F(IpInfoHolder, WhileTheEngineDoesNotRunItIsNotRunningAndAsksNothing) {
  EXPECT_EQ(failureOf(settled()), ProxyFailure::Kind::serviceNotRunning);
  clock.advance(10min);
  EXPECT_EQ(geo.totalRequests(), 0);
}

TEST_F(IpInfoHolder, AnEngineStartLooksUpAtOnceAndAgainAfterThreeSeconds) {
  setRunning(true);
  EXPECT_TRUE(value().isLoading());
  EXPECT_TRUE(debugLines().contains("service started, waiting for urltest to settle..."));
  clock.advance(499ms);
  EXPECT_EQ(geo.totalRequests(), 0);  // the URL test is given 500 ms first
  clock.advance(1ms);
  EXPECT_EQ(*settled().valueOrNull(), kFirst);
  EXPECT_EQ(geo.requests(0), 1);

  geo.replies[0] = {200, QByteArray(kGoodAnswers[0]).replace("203.0.113.1", "203.0.113.77")};
  clock.advance(2500ms);
  EXPECT_TRUE(debugLines().contains("urltest delay completed, refreshing IP info"));
  EXPECT_TRUE(value().isRefreshing());  // the address stays shown meanwhile
  clock.advance(500ms);
  ASSERT_TRUE(test::waitUntil([&] { return geo.requests(0) == 2 && !value().isLoading(); }));
  EXPECT_EQ(value().valueOrNull()->ip, "203.0.113.77");
}

TEST_F(IpInfoHolder, FailedLookupsKeepTheLastResultSinceTheStartElseUnknown) {
  geo.failAll();
  setRunning(true);
  clock.advance(500ms);
  EXPECT_EQ(failureOf(settled()), ProxyFailure::Kind::unknownIp);
  EXPECT_EQ(geo.totalRequests(), 4);
  EXPECT_TRUE(
      messages("IpInfoNotifier", LogSeverity::Warning).contains("error getting proxy ip info"));

  geo.replies[0] = {200, kGoodAnswers[0]};
  startRefresh();
  clock.advance(1000ms);
  EXPECT_EQ(*settled().valueOrNull(), kFirst);

  geo.failAll();
  startRefresh();
  clock.advance(1000ms);
  const auto kept = settled();
  EXPECT_FALSE(kept.hasError());
  EXPECT_EQ(*kept.valueOrNull(), kFirst);

  // A stop and a new start forget it.
  setRunning(false);
  EXPECT_EQ(failureOf(settled()), ProxyFailure::Kind::serviceNotRunning);
  setRunning(true);
  clock.advance(500ms);
  EXPECT_EQ(failureOf(settled()), ProxyFailure::Kind::unknownIp);
}

TEST_F(IpInfoHolder, WithTheAutomaticCheckOffOnlyARefreshLooksUp) {
  setAutoCheck(false);
  setRunning(true);
  clock.advance(5s);
  EXPECT_EQ(failureOf(settled()), ProxyFailure::Kind::unknownIp);
  EXPECT_EQ(geo.totalRequests(), 0);

  startRefresh();
  clock.advance(500ms);  // the refresh's wait
  clock.advance(500ms);  // the engine runs: the build waits too
  EXPECT_EQ(*settled().valueOrNull(), kFirst);
  EXPECT_EQ(geo.totalRequests(), 1);
  clock.advance(5s);
  EXPECT_EQ(geo.totalRequests(), 1);
}

TEST_F(IpInfoHolder, ARefreshWhileDisconnectedLooksUpTheOwnAddressDirectly) {
  EXPECT_EQ(failureOf(settled()), ProxyFailure::Kind::serviceNotRunning);
  startRefresh();
  EXPECT_TRUE(debugLines().contains("refreshing (clearCurrent: false)"));
  clock.advance(500ms);  // no further wait: the engine does not run
  EXPECT_EQ(*settled().valueOrNull(), kFirst);
  EXPECT_EQ(geo.requests(0), 1);
}

TEST_F(IpInfoHolder, ARefreshWhileLoadingWaitsForItUnlessItClearsTheValue) {
  startEngine();
  startRefresh();
  ASSERT_TRUE(value().isRefreshing());
  EXPECT_EQ(*value().valueOrNull(), kFirst);  // the refresh keeps the address shown
  const int lines = debugLines().count("refreshing (clearCurrent: false)");
  startRefresh();  // still loading: nothing
  EXPECT_EQ(debugLines().count("refreshing (clearCurrent: false)"), lines);

  startRefresh(true);
  EXPECT_TRUE(debugLines().contains("refreshing (clearCurrent: true)"));
  EXPECT_TRUE(value().isLoading());
  EXPECT_EQ(value().valueOrNull(), nullptr);  // cleared
  clock.advance(1000ms);
  EXPECT_EQ(*settled().valueOrNull(), kFirst);
}

TEST_F(IpInfoHolder, AnOutboundChangeClearsTheValueAndLooksUpAgain) {
  startEngine();
  const int before = geo.totalRequests();
  // The same outbound reported again, or with only its hidden suffix changed: nothing.
  holder().outboundSelectionChanged("server-1", QStringLiteral("server-1"));
  holder().outboundSelectionChanged("server-1 §hide§", QStringLiteral("server-1"));
  EXPECT_FALSE(value().isLoading());

  geo.failAll();
  holder().outboundSelectionChanged("server-1", QStringLiteral("server-2 §x§"));
  QCoreApplication::sendPostedEvents();
  EXPECT_TRUE(debugLines().contains(
      "Active proxy selection changed: [server-1] -> [server-2]. Refreshing IP."));
  EXPECT_TRUE(value().isLoading());
  EXPECT_EQ(value().valueOrNull(), nullptr);
  clock.advance(1000ms);
  // The old address is forgotten: a failed lookup shows the unknown state.
  EXPECT_EQ(failureOf(settled()), ProxyFailure::Kind::unknownIp);
  EXPECT_EQ(geo.totalRequests(), before + 4);

  setAutoCheck(false);
  holder().outboundSelectionChanged("server-2", QStringLiteral("server-3"));
  QCoreApplication::sendPostedEvents();
  EXPECT_FALSE(value().isLoading());
}

TEST_F(IpInfoHolder, RefreshesEveryFiveMinutesWhileTheEngineRuns) {
  startEngine();
  clock.advance(3s);
  ASSERT_TRUE(test::waitUntil([&] { return !value().isLoading(); }));
  const int before = geo.totalRequests();
  EXPECT_TRUE(debugLines().contains("Starting periodic IP check timer for 5 minutes."));
  for (int round = 1; round <= 2; ++round) {
    clock.advance(kIpCheckInterval);
    clock.advance(1000ms);
    ASSERT_TRUE(test::waitUntil(
        [&] { return geo.totalRequests() == before + round && !value().isLoading(); }));
  }
  EXPECT_EQ(debugLines().count("Timer ticked: refreshing IP info."), 2);

  setRunning(false);
  EXPECT_TRUE(debugLines().contains("IP check timer stopped."));
  clock.advance(10min);
  EXPECT_EQ(geo.totalRequests(), before + 2);
}

TEST_F(IpInfoHolder, IsKeptTwentySecondsAfterItsLastWatcher) {
  startEngine();
  watcher = {};
  QCoreApplication::sendPostedEvents();
  clock.advance(19s);
  EXPECT_TRUE(container->exists(ipInfoNotifierProvider));
  clock.advance(1s);
  QCoreApplication::sendPostedEvents();
  EXPECT_FALSE(container->exists(ipInfoNotifierProvider));
}

}  // namespace
}  // namespace velmorin::ip_info_test
