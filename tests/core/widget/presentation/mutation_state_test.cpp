#include "core/widget/presentation/mutation_state.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QVariant>

#include <coroutine>
#include <stdexcept>

using namespace velmorin;

namespace {

/// Holds an action until the test lets it complete, within the test's own call.
class Gate {
 public:
  auto wait() {
    struct Awaiter {
      Gate* gate;
      bool await_ready() const noexcept { return false; }
      void await_suspend(std::coroutine_handle<> h) noexcept { gate->waiter_ = h; }
      void await_resume() const noexcept {}
    };
    return Awaiter{this};
  }
  void open() {
    ASSERT_TRUE(waiter_);
    std::exchange(waiter_, {}).resume();
  }

 private:
  std::coroutine_handle<> waiter_;
};

class FrameworkResultsMutationState : public ::testing::Test {
 protected:
  // An action that completes when `gate` opens, failing with `error` when given.
  static QCoro::Task<> action(Gate& gate, const char* error = nullptr) {
    co_await gate.wait();
    if (error) throw std::runtime_error(error);
  }

  // Ends the current frame: runs everything queued to the event loop.
  static void nextFrame() { QCoreApplication::processEvents(); }

  void record(MutationState& m) {
    QObject::connect(&m, &MutationState::stateChanged,
                     [this, &m] { seen.push_back(m.stateName()); });
  }

  QStringList seen;
  QStringList reported;
  MutationState::FailureCallback report = [this](const AnyError& e) {
    reported.push_back(e.toString());
  };
};

TEST_F(FrameworkResultsMutationState, ReportsAFailureOnceAfterTheFrameAndASuccessNever) {
  MutationState m(report);
  record(m);
  EXPECT_TRUE(m.state().isIdle());
  EXPECT_EQ(m.property("state").toString(), QStringLiteral("idle"));

  Gate failing;
  m.setFuture(action(failing, "selection failed"));
  EXPECT_TRUE(m.property("inProgress").toBool());
  failing.open();
  ASSERT_TRUE(m.state().isFail());
  EXPECT_EQ(m.state().failure()->error.toString(), QStringLiteral("selection failed"));
  EXPECT_TRUE(reported.isEmpty()) << "not within the frame that saw the failure";
  nextFrame();
  nextFrame();
  EXPECT_EQ(reported, QStringList{QStringLiteral("selection failed")});

  seen.clear();
  Gate succeeding;
  m.setFuture(action(succeeding));
  EXPECT_TRUE(m.state().isInProgress());
  succeeding.open();
  nextFrame();
  EXPECT_EQ(seen, (QStringList{QStringLiteral("inProgress"), QStringLiteral("success")}));
  EXPECT_EQ(reported.size(), 1);

  // A value-returning action is followed the same way.
  m.setFuture([]() -> QCoro::Task<int> { co_return 7; }());
  EXPECT_TRUE(m.state().isSuccess());
}

TEST_F(FrameworkResultsMutationState, OnlyTheLatestActionCounts) {
  MutationState m(report);
  Gate replaced, latest;
  m.setFuture(action(replaced, "replaced"));
  m.setFuture(action(latest));
  latest.open();
  EXPECT_TRUE(m.state().isSuccess());
  replaced.open();
  nextFrame();
  EXPECT_TRUE(m.state().isSuccess());
  EXPECT_TRUE(reported.isEmpty());

  // The callback in place when the report runs is the one called; an empty one calls nothing.
  QStringList other;
  Gate first, second;
  m.setFuture(action(first, "first"));
  first.open();
  m.setOnFailure([&](const AnyError& e) { other.push_back(e.toString()); });
  nextFrame();
  EXPECT_EQ(other, QStringList{QStringLiteral("first")});
  m.setOnFailure({});
  m.setFuture(action(second, "second"));
  second.open();
  nextFrame();
  EXPECT_EQ(other.size(), 1);
  EXPECT_TRUE(reported.isEmpty());
}

TEST_F(FrameworkResultsMutationState, NothingHappensOnceThePageIsGone) {
  // The action completes after the object is gone.
  Gate late;
  auto* m = new MutationState(report);
  m->setFuture(action(late, "late"));
  delete m;
  late.open();
  nextFrame();

  // The action failed, but the object went before the report's frame.
  Gate early;
  m = new MutationState(report);
  m->setFuture(action(early, "unreported"));
  early.open();
  delete m;
  nextFrame();
  EXPECT_TRUE(reported.isEmpty());
}

TEST_F(FrameworkResultsMutationState, QmlBindsToTheState) {
  MutationState m;
  QQmlEngine engine;
  QQmlComponent component(&engine);
  component.setData(R"(
    import QtQml
    import Velmorin
    QtObject {
      required property MutationState mutation
      readonly property bool busy: mutation.inProgress
      readonly property string state: mutation.state
    })",
                    QUrl());
  std::unique_ptr<QObject> view(component.createWithInitialProperties(
      {{QStringLiteral("mutation"), QVariant::fromValue(&m)}}));
  ASSERT_TRUE(view) << component.errorString().toStdString();
  EXPECT_EQ(view->property("state").toString(), QStringLiteral("idle"));

  Gate gate;
  m.setFuture(action(gate));
  EXPECT_TRUE(view->property("busy").toBool());
  gate.open();
  EXPECT_FALSE(view->property("busy").toBool());
  EXPECT_EQ(view->property("state").toString(), QStringLiteral("success"));
}

}  // namespace
