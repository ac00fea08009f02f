#include "core/state/async_provider.h"
#include "core/state/clock_provider.h"
#include "support/fake_clock.h"

#include <gtest/gtest.h>
#include <QCoreApplication>

using namespace velmorin;
using namespace std::chrono_literals;

namespace {

// Runs the posted disposal checks.
void settle() { QCoreApplication::sendPostedEvents(); }

struct Counts {
  int builds = 0;
  int disposes = 0;
};

class SourceNotifier : public Notifier<int> {
 public:
  int build() override { return 1; }
  void set(int v) { setState(v); }
};
inline Counts gSource;
inline const auto sourceProvider = NotifierProvider<SourceNotifier>("sourceProvider");

inline Counts gDoubled;
inline const auto doubledProvider = Provider<int>::autoDispose("doubledProvider", [](Ref& ref) {
  ++gDoubled.builds;
  ref.onDispose([] { ++gDoubled.disposes; });
  return ref.watch(sourceProvider) * 2;
});

// A notifier that watches the source: the object must survive rebuilds.
class TotalNotifier : public Notifier<int> {
 public:
  TotalNotifier() { ++instances; }
  int build() override {
    ++builds;
    return ref().watch(sourceProvider) + bonus;
  }
  void addBonus() {
    ++bonus;
    setState(state() + 1);
  }
  static inline int instances = 0;
  int builds = 0;
  int bonus = 0;
};
inline const auto totalProvider = NotifierProvider<TotalNotifier>("totalProvider");

class StateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gSource = gDoubled = {};
    TotalNotifier::instances = 0;
  }
  void TearDown() override { settle(); }
};

using FrameworkStateContainer = StateTest;

TEST_F(FrameworkStateContainer, CreatesLazilyAndRebuildsWatchersWhileKeepingTheNotifier) {
  ProviderContainer c;
  EXPECT_FALSE(c.exists(totalProvider));
  EXPECT_FALSE(c.exists(sourceProvider));

  std::vector<std::pair<std::optional<int>, int>> seen;
  auto sub = c.listen(
      totalProvider,
      [&](const std::optional<int>& prev, int next) { seen.emplace_back(prev, next); }, true);
  EXPECT_TRUE(c.exists(sourceProvider));  // created through the watch
  auto& notifier = c.notifier(totalProvider);
  EXPECT_EQ(notifier.builds, 1);

  c.notifier(sourceProvider).set(10);  // listened: rebuilt at once
  EXPECT_EQ(notifier.builds, 2);
  EXPECT_EQ(&c.notifier(totalProvider), &notifier);
  EXPECT_EQ(TotalNotifier::instances, 1);
  notifier.addBonus();
  c.notifier(sourceProvider).set(10);  // same value: nobody is told
  EXPECT_EQ(notifier.builds, 2);
  c.notifier(sourceProvider).set(20);
  EXPECT_EQ(c.read(totalProvider), 21);
  const std::vector<std::pair<std::optional<int>, int>> expected{
      {std::nullopt, 1}, {1, 10}, {10, 11}, {11, 21}};
  EXPECT_EQ(seen, expected);
}

TEST_F(FrameworkStateContainer, UnwatchedProviderRebuildsOnItsNextRead) {
  ProviderContainer c;
  auto keep = c.listen(sourceProvider, [](int) {});
  auto link = c.listen(doubledProvider, [](int) {});
  link.cancel();
  settle();
  EXPECT_FALSE(c.exists(doubledProvider));  // auto-dispose: released with its last listener
  EXPECT_EQ(gDoubled.disposes, 1);

  EXPECT_EQ(c.read(doubledProvider), 2);  // only read: created, then released
  EXPECT_TRUE(c.exists(doubledProvider));
  settle();
  EXPECT_FALSE(c.exists(doubledProvider));
  EXPECT_EQ(gDoubled.builds, 2);
  EXPECT_EQ(gDoubled.disposes, 2);
}

inline int gLinkedBuilds = 0;
inline std::optional<KeepAliveLink> gLink;
inline std::vector<QString> gEvents;
inline const auto linkedProvider = Provider<int>::autoDispose("linkedProvider", [](Ref& ref) {
  ++gLinkedBuilds;
  gLink.emplace(ref.keepAlive());
  ref.onCancel([] { gEvents.push_back("cancel"); });
  ref.onResume([] { gEvents.push_back("resume"); });
  ref.onDispose([] { gEvents.push_back("dispose"); });
  return gLinkedBuilds;
});

TEST_F(FrameworkStateContainer, KeepAliveLinkHoldsAnUnlistenedProviderUntilClosed) {
  gLinkedBuilds = 0;
  gEvents.clear();
  ProviderContainer c;
  {
    auto sub = c.listen(linkedProvider, [](int) {});
  }
  {
    auto sub = c.listen(linkedProvider, [](int) {});
  }
  settle();
  EXPECT_TRUE(c.exists(linkedProvider));
  EXPECT_EQ((std::vector<QString>{"cancel", "resume", "cancel"}), gEvents);

  gLink->close();
  settle();
  EXPECT_FALSE(c.exists(linkedProvider));
  EXPECT_EQ(gEvents.back(), "dispose");
  EXPECT_EQ(c.read(linkedProvider), 2);
  gLink.reset();  // the link of the second build: dropping it releases that one too
  settle();
  EXPECT_FALSE(c.exists(linkedProvider));
}

inline int gDelayedBuilds = 0;
class DelayedNotifier : public Notifier<int> {
 public:
  int build() override {
    ref().disposeDelay(20s);
    return ++gDelayedBuilds * 100;
  }
  void bump() { setState(state() + 1); }
};
inline const auto delayedProvider =
    NotifierProvider<DelayedNotifier>::autoDispose("delayedProvider");

TEST_F(FrameworkStateContainer, DisposeDelayKeepsStateUntilTheDelayRunsOut) {
  gDelayedBuilds = 0;
  FakeClock clock;
  ProviderContainer c({clockProvider.overrideWithValue(&clock)});
  auto sub = c.listen(delayedProvider, [](int) {});
  c.notifier(delayedProvider).bump();
  sub.cancel();

  clock.advance(19s);
  EXPECT_TRUE(c.exists(delayedProvider));
  sub = c.listen(delayedProvider, [](int) {});  // back in time: state kept
  EXPECT_EQ(c.read(delayedProvider), 101);
  clock.advance(30s);
  EXPECT_TRUE(c.exists(delayedProvider));  // listened: no timer runs

  sub.cancel();
  clock.advance(21s);
  EXPECT_FALSE(c.exists(delayedProvider));
  sub = c.listen(delayedProvider, [](int) {});
  EXPECT_EQ(c.read(delayedProvider), 200);  // built anew
  EXPECT_EQ(gDelayedBuilds, 2);
}

TEST_F(FrameworkStateContainer, DisposeDelayTimerStopsWhenDisposedOtherwise) {
  FakeClock clock;
  {
    ProviderContainer c({clockProvider.overrideWithValue(&clock)});
    {
      auto sub = c.listen(delayedProvider, [](int) {});
    }
    EXPECT_EQ(clock.pendingTimers(), 1);
    c.invalidate(delayedProvider);  // unlistened: marked, rebuilt on next read
    c.read(delayedProvider);
    EXPECT_EQ(clock.pendingTimers(), 0);  // the old build's timer went with it
  }
  EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST_F(FrameworkStateContainer, InvalidateRebuildsAtOnceWhenListenedElseOnNextRead) {
  ProviderContainer c;
  int builds = 0;
  const auto p = Provider<int>("countingProvider", [&builds](Ref&) { return ++builds; });
  EXPECT_EQ(c.read(p), 1);
  c.invalidate(p);
  EXPECT_EQ(builds, 1);
  EXPECT_EQ(c.read(p), 2);

  std::vector<int> seen;
  auto sub = c.listen(p, [&](int v) { seen.push_back(v); });
  c.invalidate(p);
  EXPECT_EQ(builds, 3);
  EXPECT_EQ(seen, std::vector<int>{3});
}

TEST_F(FrameworkStateContainer, MissingOverrideFailsWithItsNameAndOverridesReplace) {
  enum class Environment { prod, test };
  const auto environmentProvider = Provider<Environment>::mustOverride("environmentProvider");
  {
    ProviderContainer c;
    try {
      c.read(environmentProvider);
      FAIL() << "no error";
    } catch (const ProviderError& e) {
      EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith("environmentProvider must be overridden"));
    }
  }
  ProviderContainer c(
      {environmentProvider.overrideWithValue(Environment::prod), totalProvider.overrideWith([] {
         auto n = std::make_shared<TotalNotifier>();
         n->bonus = 5;
         return n;
       })});
  EXPECT_EQ(c.read(environmentProvider), Environment::prod);
  EXPECT_EQ(c.read(totalProvider), 6);
}

class GreeterNotifier : public AsyncNotifier<QString> {
 public:
  explicit GreeterNotifier(QString name) : name_(std::move(name)) {}
  QCoro::Task<QString> build() override { co_return "hi " + name_; }

 private:
  QString name_;
};

TEST_F(FrameworkStateContainer, FamiliesKeepOneMemberPerKey) {
  const auto greeterProvider =
      AsyncNotifierProvider<GreeterNotifier>::family<QString>("greeterProvider");
  const auto doubleProvider = FutureProvider<int>::family<int>(
      "doubleProvider", [](Ref, int k) -> QCoro::Task<int> { co_return k * 2; });
  {
    ProviderContainer c;
    EXPECT_EQ(c.read(greeterProvider("ann")), AsyncValue<QString>::data("hi ann"));
    EXPECT_EQ(c.read(doubleProvider(4)), AsyncValue<int>::data(8));
  }

  int builds = 0;
  const auto lengthProvider = Provider<int>::family<QString>(
      "lengthProvider", [&builds](Ref&, const QString& s) { return ++builds, int(s.size()); },
      Lifetime::AutoDispose);
  ProviderContainer c;
  auto a = c.listen(lengthProvider("abc"), [](int) {});
  auto b = c.listen(lengthProvider("hello"), [](int) {});
  EXPECT_EQ(c.read(lengthProvider(QStringLiteral("abc"))), 3);
  EXPECT_EQ(c.read(lengthProvider("hello")), 5);
  EXPECT_EQ(builds, 2);
  a.cancel();
  settle();
  EXPECT_FALSE(c.exists(lengthProvider("abc")));
  EXPECT_TRUE(c.exists(lengthProvider("hello")));

  ProviderContainer overridden({lengthProvider.overrideWith(
      [](const QString&) { return Provider<int>("fake", [](Ref&) { return -1; }); })});
  EXPECT_EQ(overridden.read(lengthProvider("abc")), -1);
}

TEST_F(FrameworkStateContainer, DependencyCycleIsAnError) {
  struct Cycle {
    static Provider<int>& a() {
      static auto p = Provider<int>("aProvider", [](Ref& ref) { return ref.watch(b()) + 1; });
      return p;
    }
    static Provider<int>& b() {
      static auto p = Provider<int>("bProvider", [](Ref& ref) { return ref.watch(a()) + 1; });
      return p;
    }
  };
  ProviderContainer c;
  EXPECT_THROW(c.read(Cycle::a()), ProviderError);
}

// ---- asynchronous providers ----

class ProfileNotifier : public AsyncNotifier<QString> {
 public:
  QCoro::Task<QString> build() override {
    ++builds;
    const int source = ref().watch(sourceProvider);
    gate = Completer<>();
    co_await gate.future();
    if (source < 0) throw std::runtime_error("negative");
    co_return QString::number(source);
  }
  void rename(QString name) { setState(AsyncValue<QString>::data(std::move(name))); }
  Completer<> gate;
  int builds = 0;
};
inline const auto profileProvider = AsyncNotifierProvider<ProfileNotifier>("profileProvider");

using FrameworkStateAsync = StateTest;

TEST_F(FrameworkStateAsync, AsyncNotifierLoadsRefreshesWithPreviousValueAndFails) {
  ProviderContainer c;
  std::vector<AsyncValue<QString>> seen;
  auto sub = c.listen(
      profileProvider, [&](const AsyncValue<QString>& v) { seen.push_back(v); }, true);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(seen[0].isLoading());
  EXPECT_FALSE(seen[0].hasValue());

  bool awaited = false;
  auto wait = [&]() -> QCoro::Task<> {
    EXPECT_EQ(co_await c.future(profileProvider), "1");
    awaited = true;
  };
  auto waiter = wait();
  c.notifier(profileProvider).gate.complete();
  EXPECT_TRUE(awaited);
  EXPECT_EQ(seen.back(), AsyncValue<QString>::data("1"));

  auto& n = c.notifier(profileProvider);
  c.notifier(sourceProvider).set(-1);  // rebuild: loading with the previous value
  EXPECT_TRUE(seen.back().isRefreshing());
  EXPECT_EQ(*seen.back().valueOrNull(), "1");
  n.gate.complete();
  EXPECT_EQ(&c.notifier(profileProvider), &n);
  EXPECT_EQ(n.builds, 2);
  const auto& failed = c.read(profileProvider);
  EXPECT_EQ(failed.kind(), AsyncValue<QString>::Kind::Error);
  EXPECT_EQ(*failed.valueOrNull(), "1");  // still shown
  EXPECT_EQ(failed.errorOrNull()->toString(), "negative");
  EXPECT_EQ(failed.requireValue(), "1");
  bool thrown = false;
  auto awaitFailure = [&]() -> QCoro::Task<> {
    try {
      co_await c.future(profileProvider);
    } catch (const std::runtime_error&) {
      thrown = true;
    }
  };
  auto failing = awaitFailure();
  EXPECT_TRUE(thrown);

  n.rename("alice");
  EXPECT_EQ(c.read(profileProvider), AsyncValue<QString>::data("alice"));
}

TEST_F(FrameworkStateAsync, StaleBuildResultIsIgnored) {
  ProviderContainer c;
  auto sub = c.listen(profileProvider, [](const auto&) {});
  auto& n = c.notifier(profileProvider);
  auto firstGate = n.gate;
  c.notifier(sourceProvider).set(7);  // second build waits on the new gate
  firstGate.complete();               // the first build ends: its "1" must not show
  EXPECT_TRUE(c.read(profileProvider).isLoading());
  n.gate.complete();
  EXPECT_EQ(c.read(profileProvider), AsyncValue<QString>::data("7"));
}

TEST_F(FrameworkStateAsync, FutureAndStreamProvidersFeedWatchers) {
  StreamController<int> ticks;
  const auto tickProvider =
      StreamProvider<int>::autoDispose("tickProvider", [ticks](Ref) { return ticks.stream(); });
  Completer<int> base;
  const auto baseProvider =
      FutureProvider<int>("baseProvider", [base](Ref) { return base.future(); });
  const auto sumProvider =
      FutureProvider<int>::autoDispose("sumProvider", [&](Ref ref) -> QCoro::Task<int> {
        const int b = co_await ref.watchFuture(baseProvider);
        co_return b + ref.watch(tickProvider).valueOr(0);
      });

  ProviderContainer c;
  ticks.add(1);  // buffered until the provider listens
  std::vector<AsyncValue<int>> seen;
  auto sub = c.listen(sumProvider, [&](const AsyncValue<int>& v) { seen.push_back(v); });
  EXPECT_TRUE(c.read(sumProvider).isLoading());
  base.complete(10);
  EXPECT_EQ(c.read(sumProvider), AsyncValue<int>::data(11));
  ticks.add(5);
  EXPECT_EQ(c.read(sumProvider), AsyncValue<int>::data(15));
  ticks.addError(AnyError::of(std::runtime_error("lost")));
  EXPECT_TRUE(c.read(tickProvider).hasError());
  EXPECT_EQ(*c.read(tickProvider).valueOrNull(), 5);

  sub.cancel();
  settle();
  EXPECT_FALSE(c.exists(sumProvider));
  EXPECT_FALSE(c.exists(tickProvider));
  EXPECT_FALSE(ticks.hasListener());  // the stream was let go with the provider
  EXPECT_TRUE(c.exists(baseProvider));

  ProviderContainer overridden(
      {baseProvider.overrideWithValue(1), tickProvider.overrideWithValue(2)});
  EXPECT_EQ(QCoro::waitFor(overridden.future(sumProvider)), 3);
}

TEST(FrameworkStateAsyncValue, WhenAndCarriedValues) {
  using V = AsyncValue<int>;
  auto show = [](const V& v) {
    return v.when([](int x) { return QString::number(x); },
                  [](const AnyError& e, const StackTrace&) { return "error " + e.toString(); },
                  [] { return QStringLiteral("loading"); });
  };
  const V data = V::data(4);
  const V failed = V::error(AnyError::of(std::runtime_error("boom")));
  EXPECT_EQ(show(V::loading()), "loading");
  EXPECT_EQ(show(data), "4");
  EXPECT_EQ(show(failed), "error boom");
  EXPECT_EQ(show(V::loading().copyWithPrevious(data)), "4");               // refreshing
  EXPECT_EQ(show(V::loading().copyWithPrevious(data, false)), "loading");  // reloading
  EXPECT_TRUE(V::loading().copyWithPrevious(data, false).isReloading());
  EXPECT_EQ(show(failed.copyWithPrevious(data)), "error boom");
  EXPECT_EQ(*failed.copyWithPrevious(data).valueOrNull(), 4);
  EXPECT_THROW(V::loading().requireValue(), NoValueError);
  EXPECT_THROW(failed.requireValue(), std::runtime_error);
  EXPECT_EQ(V::data(4), data);
  EXPECT_NE(V::loading(), data);
}

}  // namespace
