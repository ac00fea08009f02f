// The proxies page and the delay chip, loaded offscreen over a fake repository and clock.
#include "features/proxy/presentation/active_proxy_delay_view_model.h"
#include "features/proxy/presentation/proxies_overview_view_model.h"
#include "features/server/notifier/server_list.h"
#include "proxy_test_support.h"
#include "support/qml_page.h"
#include "support/wait.h"

#include <QQuickItem>

#include <gtest/gtest.h>

namespace velmorin {
namespace {

using namespace std::chrono_literals;
using test::groupsOf;
using test::item;
using test::selector;
using test::settle;

const QString kPage =
    QStringLiteral("qrc:/Velmorin/features/proxy/presentation/ProxiesOverviewPage.qml");
const QString kChip =
    QStringLiteral("qrc:/Velmorin/features/proxy/presentation/ActiveProxyDelayIndicator.qml");

/// The item named `name` in the item tree (view delegates have no object parent).
QQuickItem* itemIn(QQuickItem* root, const QString& name) {
  // A depth-first search that returns the first match. A null root gives null, so callers may pass
  // an item that does not exist.
  if (!root) return nullptr;
  if (root->objectName() == name) return root;
  for (QQuickItem* child : root->childItems())
    if (QQuickItem* found = itemIn(child, name)) return found;
  return nullptr;
}

// Clicks the centre of the item and lets the event loop run, so recorded calls can be checked
// right after. False means the item was not found; a true result does not say that the click had
// an effect.
bool clickItem(const test::QmlPage& page, const QString& name) {
  QQuickItem* target = itemIn(page.window()->contentItem(), name);
  if (!target) return false;
  // The mouse event needs window coordinates, while the item's size is in its own, so the centre
  // is mapped to the scene first.
  const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
  QTest::mouseClick(page.window(), Qt::LeftButton, {}, centre.toPoint());
  settle();
  return true;
}

// An item that was not created counts as not shown, the same as a hidden one. isVisible also gives
// false when a parent is hidden.
bool shown(const test::QmlPage& page, const QString& name) {
  QQuickItem* found = itemIn(page.window()->contentItem(), name);
  return found && found->isVisible();
}

// Takes one page through its states in order: engine stopped, loading, no groups, a group without
// members, and tiles. The messages go through the overview notifier, so each needs 100 ms on the
// fake clock before the page changes.
TEST(ProxiesPage, ShowsWhyThereIsNothingAndTheGroupsOnceTheyCome) {
  test::ProxyFixture f(false);
  // 536 is the narrowest width these tests give two columns; the next test uses 535 and gets one.
  test::QmlPage page(*f.container, kPage, {536, 640});
  ASSERT_TRUE(page.isLoaded()) << page.warnings().join('\n').toStdString();
  settle();
  auto* vm = page.find<ProxiesOverviewViewModel>("proxiesViewModel");
  ASSERT_TRUE(vm);
  EXPECT_EQ(vm->status(), "error");
  EXPECT_EQ(vm->errorText(), "Service is Not Running");
  EXPECT_TRUE(shown(page, "errorPlaceholder"));

  f.setRunning(true);
  EXPECT_TRUE(shown(page, "loadingPlaceholder"));
  // A list without groups shows the message and hides the test button, whereas a group without
  // members keeps the button and an empty grid.
  f.repository->groups.add(groupsOf({}));
  f.clock.advance(100ms);
  EXPECT_TRUE(shown(page, "emptyMessage"));
  EXPECT_FALSE(shown(page, "testDelayButton"));

  // A first group whose members are all hidden: an empty grid with the test button.
  f.repository->groups.add(groupsOf({selector("select", "x", {})}));
  f.clock.advance(100ms);
  EXPECT_TRUE(shown(page, "testDelayButton"));
  EXPECT_EQ(vm->tiles()->rowCount(), 0);

  // Sorted by delay, 120 is row 0 and 65001 is row 1, where it reads as "×". The selection "de"
  // equals the shown name of the first tile but not its raw tag "de§1§", so that tile is not
  // selected.
  f.repository->groups.add(groupsOf(
      {selector("select", "de", {item("de§1§", 120), item("102__France__Paris", 65001)})}));
  f.clock.advance(100ms);
  EXPECT_EQ(itemIn(page.window()->contentItem(), "proxyGrid")->property("columns").toInt(), 2);
  ASSERT_EQ(vm->tiles()->rowCount(), 2);
  const QModelIndex fr = vm->tiles()->index(1);
  EXPECT_EQ(vm->tiles()->data(vm->tiles()->index(0), ProxyTileListModel::NameRole), "de");
  EXPECT_EQ(vm->tiles()->data(fr, ProxyTileListModel::DelayTextRole), "×");
  // A server's tag reads without its underscores, in the long-press dialog too.
  EXPECT_EQ(vm->tiles()->data(fr, ProxyTileListModel::NameRole), "102 France Paris");
  EXPECT_EQ(vm->tiles()->data(fr, ProxyTileListModel::CleanedTagRole), "102 France Paris");
  EXPECT_EQ(vm->tiles()->data(vm->tiles()->index(0), ProxyTileListModel::SelectedRole), false)
      << "the raw tag is what the group uses";

  ASSERT_TRUE(clickItem(page, "testDelayButton"));
  EXPECT_EQ(f.repository->calls, QStringList{"urlTest select"});
  // The clock has not moved since the first click, so this button has no waiting time between
  // tests, unlike the chip.
  ASSERT_TRUE(clickItem(page, "testDelayButton"));
  EXPECT_EQ(f.repository->calls.size(), 2) << "every press of the page's button tests";
  // Closed before the warnings are read, so that those raised while the page is taken down are
  // counted too.
  page.close();
  EXPECT_TRUE(page.warnings().isEmpty()) << page.warnings().join('\n').toStdString();
}

// A tap during a running selection is dropped, not queued: after the first one finishes, "a" is
// selected by a fresh tap.
TEST(ProxiesPage, ATapWhileASelectionRunsDoesNothing) {
  test::ProxyFixture f;
  test::QmlPage page(*f.container, kPage, {535, 640});
  ASSERT_TRUE(page.isLoaded());
  settle();
  f.repository->groups.add(groupsOf({selector("select", "a", {item("a", 10), item("b", 20)})}));
  f.clock.advance(100ms);
  EXPECT_EQ(itemIn(page.window()->contentItem(), "proxyGrid")->property("columns").toInt(), 1);

  // Has to be set before the click, because the fake takes its copy of the gate when the call is
  // made. The call is recorded first and then waits.
  f.repository->gate = Completer<>();
  ASSERT_TRUE(clickItem(page, "proxyTile_1"));
  ASSERT_TRUE(clickItem(page, "proxyTile_0"));
  EXPECT_EQ(f.repository->calls, QStringList{"select select b"});
  auto* vm = page.find<ProxiesOverviewViewModel>("proxiesViewModel");
  EXPECT_TRUE(vm->selecting());

  // The copy completes the future the pending call waits for. Clearing the member first leaves the
  // later selection of "a" without a gate.
  auto gate = *f.repository->gate;
  f.repository->gate.reset();
  gate.complete();
  settle();
  EXPECT_FALSE(vm->selecting());
  EXPECT_EQ(vm->tiles()->data(vm->tiles()->index(1), ProxyTileListModel::SelectedRole), true);
  ASSERT_TRUE(clickItem(page, "proxyTile_0"));
  EXPECT_EQ(f.repository->calls, (QStringList{"select select b", "select select a"}));
  page.close();
  EXPECT_TRUE(page.warnings().isEmpty()) << page.warnings().join('\n').toStdString();
}

TEST(ProxiesPage, TheDelayChip) {
  test::ProxyFixture f;
  test::QmlPage page(*f.container, kChip);
  ASSERT_TRUE(page.isLoaded()) << page.warnings().join('\n').toStdString();
  settle();
  auto* chip = page.find<ActiveProxyDelayViewModel>("delayViewModel");
  ASSERT_TRUE(chip);
  // Nothing is shown before the first message, even with the engine running.
  EXPECT_FALSE(chip->shown());

  // The connect's first message without a delay starts a test: the placeholder shimmers until
  // a delay comes. A later message without one shows the placeholder still, offering a test.
  const struct {
    // The order of the cases matters, as they run on one chip. The first 0 starts the connect's
    // test, -1 leaves it running, and 65000 ends it. The last 0 shows "Test Delay" because that
    // connect has had its test. 65000 is still a delay, 65001 a timeout.
    qint64 delay;
    bool testing, unknown, timedOut;
    QString text, name;
  } cases[] = {{0, true, true, false, "", "Delay: Testing..."},
               {-1, true, true, false, "", "Delay: Testing..."},
               {65000, false, false, false, "65000", "Delay: 65000ms"},
               {65001, false, false, true, "Timeout", "Delay Test Timeout"},
               {0, false, true, false, "", "Test Delay"}};
  QObject* shimmer = nullptr;
  for (const auto& c : cases) {
    f.repository->active.add(groupsOf({selector("select", "de", {item("de", c.delay)})}));
    settle();
    EXPECT_TRUE(chip->shown());
    EXPECT_EQ(chip->testing(), c.testing) << c.delay;
    EXPECT_EQ(chip->unknown(), c.unknown) << c.delay;
    EXPECT_EQ(chip->timedOut(), c.timedOut) << c.delay;
    EXPECT_EQ(chip->delayText(), c.text) << c.delay;
    EXPECT_EQ(chip->accessibleName(), c.name) << c.delay;
    // Looked up after the first message has shown the chip, then kept for the remaining cases.
    if (!shimmer) shimmer = page.find<QObject>("shimmer");
    ASSERT_TRUE(shimmer);
    // It runs once the chip has faded in far enough to be visible.
    EXPECT_TRUE(test::waitUntil([&] { return shimmer->property("running").toBool() == c.testing; }))
        << c.delay;
  }
  EXPECT_EQ(f.repository->calls, QStringList{"urlTest select"}) << "the connect's test";
  // Cleared so that the final check counts the clicks on the chip alone.
  f.repository->calls.clear();
  // Moves more than 2 s past the connect's test, so that the click further down is not taken for a
  // repeated tap.
  f.clock.advance(2100ms);

  // Two server changes 0.5 s apart: testing until 1 s after the second; the same server again
  // changes nothing.
  auto& selection = f.container->notifier(selectedServerNotifierProvider);
  const ServerEntity first = f.container->read(selectedServerNotifierProvider);
  // Selecting the server that is already selected is no change and must not start the testing
  // state.
  selection.select(first);
  EXPECT_FALSE(chip->testing());
  const ServerEntity other(QStringLiteral("7"), QStringLiteral("DE"), QStringLiteral("Berlin"),
                           QStringLiteral("vless://x@127.0.0.1:9"));
  selection.select(other);
  EXPECT_TRUE(chip->testing());
  // Counted from the first change: the second comes at 500 ms, the chip still tests at 1400 ms,
  // and it stops at 1500 ms, one second after the second change.
  f.clock.advance(500ms);
  selection.select(first);
  f.clock.advance(900ms);
  EXPECT_TRUE(chip->testing()) << "the first change's second has run out";
  f.clock.advance(100ms);
  EXPECT_FALSE(chip->testing());

  // The chip has grown to its height (it animates in real time).
  QQuickItem* chipItem = itemIn(page.window()->contentItem(), QStringLiteral("delayChip"));
  ASSERT_TRUE(chipItem);
  QQuickItem* box = chipItem->parentItem()->parentItem();
  // The QML animation runs in real time and the fake clock does not drive it, hence a real wait.
  // Clicking earlier could miss a chip that has not reached its full height.
  ASSERT_TRUE(test::waitUntil(
      [&] { return box->height() >= chipItem->height() && box->opacity() == 1.0; }));
  ASSERT_TRUE(clickItem(page, "delayChip"));
  // No time passes on the fake clock between the two clicks, so the second falls within 2 s of the
  // first and one call is recorded.
  ASSERT_TRUE(clickItem(page, "delayChip"));
  EXPECT_EQ(f.repository->calls, QStringList{"urlTest select"});

  f.repository->active.add(groupsOf({}));
  settle();
  EXPECT_FALSE(chip->shown()) << "a message without a member collapses the chip";
  page.close();
  EXPECT_TRUE(page.warnings().isEmpty()) << page.warnings().join('\n').toStdString();
}

}  // namespace
}  // namespace velmorin
