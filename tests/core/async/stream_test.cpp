#include "core/async/stream.h"

#include <gtest/gtest.h>

using namespace velmorin;

namespace {

// Records every event of a stream as text: "1", "error:boom", "done".
struct Recorder {
  QStringList events;
  StreamSubscription listen(const Stream<int>& s) {
    return s.listen(
        [this](int v) { events << QString::number(v); },
        [this](const AnyError& e, const StackTrace&) { events << "error:" + e.toString(); },
        [this] { events << "done"; });
  }
};

AnyError boom() { return AnyError::of(std::runtime_error("boom")); }

TEST(FrameworkAsyncStream, BuffersUntilTheFirstListenerThenBroadcasts) {
  StreamController<int> ctrl;
  ctrl.add(1);
  ctrl.addError(boom());
  ctrl.add(2);
  Recorder first, second;
  auto a = first.listen(ctrl.stream());
  EXPECT_EQ(first.events, (QStringList{"1", "error:boom", "2"}));  // errors do not end it
  auto b = second.listen(ctrl.stream());
  ctrl.add(3);
  a.cancel();
  ctrl.add(4);
  ctrl.close();
  EXPECT_EQ(first.events, (QStringList{"1", "error:boom", "2", "3"}));
  EXPECT_EQ(second.events, (QStringList{"3", "4", "done"}));
  Recorder late;
  auto c = late.listen(ctrl.stream());
  EXPECT_EQ(late.events, QStringList{"done"});
}

TEST(FrameworkAsyncStream, OnListenAndOnCancelFollowTheFirstAndLastListener) {
  StreamController<int> ctrl;
  QStringList hooks;
  ctrl.setOnListen([&] { hooks << "listen"; });
  ctrl.setOnCancel([&] { hooks << "cancel"; });
  auto a = ctrl.stream().listen([](int) {});
  auto b = ctrl.stream().listen([](int) {});
  a.cancel();
  EXPECT_EQ(hooks, QStringList{"listen"});
  b = StreamSubscription();  // dropping the handle cancels too
  EXPECT_EQ(hooks, (QStringList{"listen", "cancel"}));
  auto c = ctrl.stream().listen([](int) {});
  EXPECT_EQ(hooks, (QStringList{"listen", "cancel", "listen"}));
}

TEST(FrameworkAsyncStream, BehaviourStreamReplaysTheLatestEventErrorsIncluded) {
  auto ctrl = StreamController<int>::behavior(0);
  Recorder seeded;
  auto a = seeded.listen(ctrl.stream());
  EXPECT_EQ(seeded.events, QStringList{"0"});
  ctrl.add(5);
  ctrl.addError(boom());
  Recorder late;
  auto b = late.listen(ctrl.stream());
  EXPECT_EQ(late.events, QStringList{"error:boom"});
  ctrl.add(6);
  EXPECT_EQ(late.events, (QStringList{"error:boom", "6"}));
  EXPECT_EQ(*ctrl.latestValue(), 6);
}

TEST(FrameworkAsyncStream, NextAwaitsOneValueAndThrowsErrorsAndEnd) {
  StreamController<int> ctrl;
  auto s = ctrl.stream();
  auto first = s.next();
  ctrl.add(7);  // the pending next() listens already: no buffering needed
  EXPECT_TRUE(first.isReady());
  EXPECT_EQ(QCoro::waitFor(first), 7);
  EXPECT_FALSE(ctrl.hasListener());  // next() let go after its value

  QStringList outcomes;
  auto awaitNext = [&]() -> QCoro::Task<> {
    for (int i = 0; i < 2; ++i) {
      try {
        co_await s.next();
      } catch (const StreamClosedError&) {
        outcomes << "closed";
      } catch (const std::runtime_error& e) {
        outcomes << e.what();
      }
    }
  };
  auto task = awaitNext();
  ctrl.addError(boom());
  ctrl.close();
  EXPECT_EQ(outcomes, (QStringList{"boom", "closed"}));
}

TEST(FrameworkAsyncStream, MapListensUpstreamOnlyWhileListened) {
  StreamController<int> ctrl = StreamController<int>::unbuffered();
  auto texts = ctrl.stream().map([](int v) { return QString::number(v * 10); });
  EXPECT_FALSE(ctrl.hasListener());
  QStringList seen;
  auto sub = texts.listen([&](const QString& s) { seen << s; }, {}, [&] { seen << "done"; });
  EXPECT_TRUE(ctrl.hasListener());
  ctrl.add(1);
  ctrl.add(2);
  sub.cancel();
  EXPECT_FALSE(ctrl.hasListener());
  EXPECT_EQ(seen, (QStringList{"10", "20"}));
}

}  // namespace
