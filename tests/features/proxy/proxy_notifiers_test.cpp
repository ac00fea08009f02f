// The holders of the outbound groups, the sort mode and the active outbound, over a fake
// repository and a fake clock.
#include "features/proxy/notifier/active_proxy_notifier.h"
#include "features/proxy/notifier/proxies_overview_notifier.h"
#include "features/proxy/notifier/proxies_sort_notifier.h"
#include "proxy_test_support.h"
#include "singbox/service/service_test_support.h"

#include <gtest/gtest.h>

namespace velmorin {
namespace {

using namespace std::chrono_literals;
using test::groupsOf;
using test::item;
using test::selector;
using test::settle;
using Groups = QList<ProxyGroupEntity>;

/// "loading", "error <failure>" or "data <first group's selected>: <member tags>".
template <typename T>
QString describe(const AsyncValue<T>& v) {
  // Loading is tested before the error, so a state that is loading reads as "loading" whatever
  // else it holds. The value is dereferenced further down because a state that is neither loading
  // nor an error has one.
  if (v.isLoading()) return QStringLiteral("loading");
  if (const AnyError* e = v.errorOrNull()) return QStringLiteral("error ") + e->toString();
  if constexpr (std::is_same_v<T, Groups>) {
    // The text is built from the first group, and first() needs a non-empty list, so a test that
    // describes overview data must feed at least one group.
    QStringList tags;
    for (const auto& i : v.valueOrNull()->first().items()) tags << i.tag();
    return QStringLiteral("data %1: %2").arg(v.valueOrNull()->first().selected(), tags.join(u','));
  } else {
    return QStringLiteral("data ") + v.valueOrNull()->tag();
  }
}

// Records each state of the overview as text, so a test can compare the whole sequence and not
// just the last state. The container lives in the test body and the recorder here, so the
// container is destroyed before the subscription and the list.
class ProxiesOverview : public ::testing::Test {
 protected:
  /// The states seen so far.
  QStringList states() const { return *states_; }
  // Called once per test, before messages are fed. The tests rely on the first recorded entry
  // being the state at subscription, "loading", and index the later entries from there.
  void listen(test::ProxyFixture& f) {
    sub_ = f.container->listen(
        proxiesOverviewNotifierProvider, [s = states_](const auto& v) { *s << describe(v); }, true);
    settle();
  }
  // Shared because the listener keeps its own copy of the pointer: the list stays valid for a
  // state delivered while the container is being torn down.
  std::shared_ptr<QStringList> states_ = std::make_shared<QStringList>();
  ProviderSubscription sub_;
  testing::LogRecorder log_;
};

// With the engine off the notifier reports the failure without subscribing to the repository,
// which the missing listener on the groups stream proves.
TEST_F(ProxiesOverview, WhileTheEngineIsStoppedTheStateIsServiceNotRunning) {
  test::ProxyFixture f(false);
  listen(f);
  EXPECT_EQ(states().last(), "error ProxyFailure.serviceNotRunning()");
  EXPECT_FALSE(f.repository->groups.hasListener());
}

// One window traced: lists arrive at 0 ms and 40 ms, nothing is out at 99 ms, and at 100 ms the
// second list alone appears. Its delays a 0, b 80 and c 5 come out as c,b,a: measured delays
// ascend, and 0, which means no delay yet, goes last.
TEST_F(ProxiesOverview, ThrottlesToTheNewestListPer100MsSortedByDelay) {
  test::ProxyFixture f;
  listen(f);
  ASSERT_TRUE(f.repository->groups.hasListener());
  f.repository->groups.add(groupsOf({selector("select", "a", {item("a", 0), item("b", 120)})}));
  f.clock.advance(40ms);
  f.repository->groups.add(
      groupsOf({selector("select", "a", {item("a", 0), item("b", 80), item("c", 5)})}));
  // 40 + 59 = 99 ms after the first message, one short of the window's end. The window runs from
  // the first message, and the second one does not restart it.
  f.clock.advance(59ms);
  EXPECT_EQ(states(), QStringList{"loading"}) << "nothing before the window ends";
  f.clock.advance(1ms);
  EXPECT_EQ(states(), (QStringList{"loading", "data a: c,b,a"}))
      << "the newest at the window's end";

  // A failure result: an error until the next good list.
  f.repository->groups.add(
      ProxyGroupsResult::failure(ProxyFailure::unexpected(QStringLiteral("boom"))));
  // The failure gets a window of its own. If the next good list were added before this advance, it
  // would replace the failure as the newest message and no error would be seen.
  f.clock.advance(100ms);
  f.repository->groups.add(groupsOf({selector("select", "b", {item("b", 1)})}));
  f.clock.advance(100ms);
  // mid(2) skips "loading" and the first data, which were checked above.
  EXPECT_EQ(
      states().mid(2),
      (QStringList{"error ProxyFailure.unexpected(error: boom, stackTrace: null)", "data b: b"}));
  EXPECT_TRUE(log_.lines().contains("ProxiesOverviewNotifier|Warning|error receiving proxies"))
      << log_.lines().join('\n').toStdString();
}

// By delay the list reads b,a (5 before 9), by name a,b. The switch does not sort the list already
// held again: the state goes back to loading until the stream delivers another message.
TEST_F(ProxiesOverview, AnotherSortModeLoadsUntilTheNextMessageAndTheModeIsStored) {
  test::ProxyFixture f;
  listen(f);
  EXPECT_EQ(f.container->read(proxiesSortNotifierProvider), ProxiesSort::delay) << "the default";
  f.repository->groups.add(groupsOf({selector("select", "a", {item("b", 5), item("a", 9)})}));
  f.clock.advance(100ms);

  // The update's result tells whether the mode was written; the stored text itself is checked at
  // the end.
  const bool stored =
      test::await(f.container->notifier(proxiesSortNotifierProvider).update(ProxiesSort::name));
  EXPECT_TRUE(stored);
  settle();
  EXPECT_EQ(states().last(), "loading");
  // The same list has to be sent again, since the earlier message is not replayed to the
  // subscription made after the mode changed.
  f.repository->groups.add(groupsOf({selector("select", "a", {item("b", 5), item("a", 9)})}));
  f.clock.advance(100ms);
  EXPECT_EQ(states().mid(1), (QStringList{"data a: b,a", "loading", "data a: a,b"}));
  EXPECT_EQ(test::await(f.container->future(sharedPreferencesProvider))
                ->get(QStringLiteral("proxies_sort_mode")),
            std::optional<PreferenceValue>(QStringLiteral("name")));
}

// Walks one notifier through three situations: no data yet, an accepted choice and a refused one.
// Only the accepted choice may change the state.
TEST_F(ProxiesOverview, ChangeProxyShowsTheChoiceAndAFailureKeepsTheState) {
  test::ProxyFixture f;
  listen(f);
  auto& notifier = f.container->notifier(proxiesOverviewNotifierProvider);
  // Still loading here, so the call completes without an error and without reaching the
  // repository.
  test::await(notifier.changeProxy("select", "b"));
  EXPECT_TRUE(f.repository->calls.isEmpty()) << "nothing while there is no data";

  // The second group is there to show that a choice in "select" leaves the selection of "other" at
  // x.
  f.repository->groups.add(groupsOf({selector("select", "a", {item("a", 1), item("b", 2)}),
                                     selector("other", "x", {item("x")})}));
  f.clock.advance(100ms);
  test::await(notifier.changeProxy("select", "b"));
  EXPECT_EQ(f.repository->calls, QStringList{"select select b"});
  // No new message was fed after the choice, so "data b" comes from the notifier's own update of
  // the state.
  EXPECT_EQ(states().last(), "data b: a,b");
  EXPECT_EQ(f.container->read(proxiesOverviewNotifierProvider).valueOrNull()->at(1).selected(),
            "x");

  // The fake keeps this answer until it is changed, so it fails both the selection and the URL
  // test below.
  f.repository->answer = ProxyFailure::unexpected(QStringLiteral("refused"));
  // The refusal reaches the caller as an exception as well as the log, and b stays selected.
  EXPECT_THROW(test::await(notifier.changeProxy("select", "a")), ProxyFailure);
  EXPECT_EQ(states().last(), "data b: a,b");
  EXPECT_THROW(test::await(notifier.urlTest("select")), ProxyFailure);
  EXPECT_TRUE(log_.lines().contains("ProxiesOverviewNotifier|Warning|error selecting outbound"));
  EXPECT_TRUE(log_.lines().contains("ProxiesOverviewNotifier|Error|error testing group"));
}

// An unknown stored text falls back to delay, the same mode as the default, instead of failing the
// provider.
TEST(ProxiesSortMode, AStoredTextThatNamesNoModeReadsAsDelay) {
  test::ProxyFixture f;
  // requireValue works without waiting because the fixture's constructor has already awaited the
  // preferences.
  auto store = f.container->read(sharedPreferencesProvider).requireValue();
  test::await(store->setString(QStringLiteral("proxies_sort_mode"), QStringLiteral("fastest")));
  EXPECT_EQ(f.container->read(proxiesSortNotifierProvider), ProxiesSort::delay);
  test::await(store->setString(QStringLiteral("proxies_sort_mode"), QStringLiteral("name")));
  // The provider keeps the mode it was built with, so a direct write to the store shows up after a
  // rebuild. Without the invalidation the read would still give delay.
  f.container->invalidate(proxiesSortNotifierProvider);
  EXPECT_EQ(f.container->read(proxiesSortNotifierProvider), ProxiesSort::name);
}

class ProxiesActiveOutbound : public ::testing::Test {
 protected:
  testing::LogRecorder log_;
};

// Six states are expected: the initial one, data for "de", an error for no groups, an error for a
// group without members, the fed failure, and data for "fr". The clock is not advanced, so this
// notifier passes messages on without the overview's 100 ms window.
TEST_F(ProxiesActiveOutbound, TheFirstMemberOfTheFirstGroupAndAnErrorForAnEmptyMessage) {
  test::ProxyFixture f;
  ProviderSubscription sub;
  auto states = std::make_shared<QStringList>();
  sub = f.container->listen(
      activeProxyNotifierProvider, [states](const auto& v) { *states << describe(v); }, true);
  settle();
  f.repository->active.add(
      groupsOf({selector("select", "de", {item("de§hide§", 30), item("fr")})}));
  f.repository->active.add(groupsOf({}));
  f.repository->active.add(groupsOf({selector("select", "", {})}));
  f.repository->active.add(
      ProxyGroupsResult::failure(ProxyFailure::unexpected(QStringLiteral("x"))));
  f.repository->active.add(groupsOf({selector("select", "fr", {item("fr")})}));
  ASSERT_EQ(states->size(), 6);
  EXPECT_EQ((*states)[1], "data de§hide§");
  for (int i : {2, 3}) EXPECT_TRUE((*states)[i].startsWith("error ProxyFailure.unexpected")) << i;
  EXPECT_EQ((*states)[4], "error ProxyFailure.unexpected(error: x, stackTrace: null)");
  EXPECT_EQ((*states)[5], "data fr");

  // Stopping the engine rebuilds the notifier. The new build ends in the failure, and the old
  // build's stream subscription must be gone.
  f.setRunning(false);
  EXPECT_EQ(states->last(), "error ProxyFailure.serviceNotRunning()");
  EXPECT_FALSE(f.repository->active.hasListener())
      << "the engine subscription ended with the build";
}

// The taps fall at 0, 600 and 1200 ms, all inside the 2 s that follow the accepted first tap, so
// one call is recorded. "de" names a server and not a group, so the test runs on "select".
TEST_F(ProxiesActiveOutbound, ThreeTapsWithin2sStartOneTestAndAServerOutboundTestsSelect) {
  test::ProxyFixture f;
  auto sub = f.container->listen(
      activeProxyNotifierProvider, [](const auto&) {}, true);
  settle();
  // The delay of 30 matters: a first message without one would start the connect's own test and
  // add a call to the list.
  f.repository->active.add(groupsOf({selector("select", "de", {item("de", 30)})}));
  auto& notifier = f.container->notifier(activeProxyNotifierProvider);
  for (int i = 0; i < 3; ++i) {
    test::await(notifier.urlTest("de"));
    // Three rounds leave the clock at 1800 ms; the 300 ms added further down bring it to 2100 ms,
    // past the window.
    f.clock.advance(600ms);
  }
  settle();
  EXPECT_EQ(f.repository->calls, QStringList{"urlTest select"});
  EXPECT_TRUE(
      log_.lines().contains("ActiveProxyNotifier|Warning|only proxy group can do url test"));
  EXPECT_TRUE(log_.lines().contains("ActiveProxyNotifier|Debug|testing group: [de]"));

  f.clock.advance(300ms);  // 2.1 s after the accepted tap
  test::await(notifier.urlTest("auto"));
  settle();
  EXPECT_EQ(f.repository->calls, (QStringList{"urlTest select", "urlTest auto"}));

  // A failed test is logged and reaches the handler of uncaught errors; the state stays.
  f.clock.advance(2100ms);
  f.repository->answer = ProxyFailure::unexpected(QStringLiteral("timeout"));
  // Unlike the overview's urlTest, this call does not throw to its caller when the test fails.
  test::await(notifier.urlTest("auto"));
  settle();
  EXPECT_TRUE(log_.lines().contains("ActiveProxyNotifier|Warning|error testing group"));
  EXPECT_EQ(describe(f.container->read(activeProxyNotifierProvider)), "data de");
}

// A connect whose active outbound has no delay is tested once: a chosen server by a test of its
// group, the automatic choice by the engine's own first round. The flag the chip's shimmer
// follows ends with the delay, a refused test, the engine's stop or the bound.
TEST_F(ProxiesActiveOutbound, AConnectWithoutADelayIsTestedOnceAndTheTestFlagEnds) {
  test::ProxyFixture f;
  auto sub = f.container->listen(
      activeProxyNotifierProvider, [](const auto&) {}, true);
  settle();
  // Reads the flag afresh at each call, so the checks see its present value and not one captured
  // earlier.
  const auto testing = [&] { return f.container->read(activeProxyTestNotifierProvider); };
  const auto chosen = [](qint64 delay) {
    return groupsOf({selector("select", "de", {item("de", delay)})});
  };

  // Neither 0 nor -1 counts as a delay. The first message starts the test and the second must not
  // start another.
  f.repository->active.add(chosen(0));
  f.repository->active.add(chosen(-1));
  settle();
  EXPECT_EQ(f.repository->calls, QStringList{"urlTest select"}) << "once per connect";
  EXPECT_TRUE(testing());
  f.repository->active.add(chosen(42));
  EXPECT_FALSE(testing()) << "the delay came";
  f.repository->active.add(chosen(0));
  settle();
  EXPECT_FALSE(testing()) << "a later message without a delay starts no test";
  EXPECT_EQ(f.repository->calls.size(), 1);

  // The automatic choice: the engine's first round runs; nothing reports: the bound ends it.
  f.setRunning(false);
  // Off and on again counts as a new connect, which makes one more automatic test possible.
  f.setRunning(true);
  // The active member is of type urltest here, so the flag goes up without any call to the
  // repository.
  f.repository->active.add(
      groupsOf({selector("select", "auto", {item("auto", 0, ProxyType::urltest)})}));
  settle();
  EXPECT_TRUE(testing());
  EXPECT_EQ(f.repository->calls.size(), 1) << "the automatic choice tests itself";
  // Checks both sides of the limit: the flag is still up 1 ms before the bound and down exactly at
  // it.
  f.clock.advance(ActiveProxyTestNotifier::kBound - 1ms);
  EXPECT_TRUE(testing());
  f.clock.advance(1ms);
  EXPECT_FALSE(testing());

  // A refused test ends the flag at once; so does the engine's stop.
  f.setRunning(false);
  f.setRunning(true);
  f.clock.advance(2100ms);
  f.repository->answer = ProxyFailure::unexpected(QStringLiteral("refused"));
  f.repository->active.add(chosen(0));
  settle();
  // Two calls in total: the first connect's test and this refused one. The automatic choice added
  // none.
  EXPECT_EQ(f.repository->calls.size(), 2);
  EXPECT_FALSE(testing());
  EXPECT_TRUE(log_.lines().contains("ActiveProxyNotifier|Warning|error testing group"));
  f.setRunning(false);
  f.setRunning(true);
  f.clock.advance(2100ms);
  // The fake's failure would otherwise persist and refuse this test too.
  f.repository->answer.reset();
  f.repository->active.add(chosen(0));
  settle();
  // The call succeeded but no delay was reported, so success alone does not lower the flag; the
  // stop that follows does.
  EXPECT_TRUE(testing());
  f.setRunning(false);
  EXPECT_FALSE(testing());
}

}  // namespace
}  // namespace velmorin
