// The home page's view models over a connection, list, exit IP and statistics the test sets;
// the page and the side bar loaded offscreen.
#include "core/preferences/shared_preferences.h"
#include "features/config/data/link_text.h"
#include "features/home/presentation/connection_button_view_model.h"
#include "features/home/presentation/connection_info_view_model.h"
#include "features/home/presentation/home_view_model.h"
#include "features/home/presentation/server_selector_view_model.h"
#include "features/proxy/model/proxy_failure.h"
#include "features/stats/notifier/show_all_sidebar_stats.h"
#include "features/stats/notifier/stats_notifier.h"
#include "features/stats/presentation/traffic_stats_view_model.h"
#include "home_test_support.h"
#include "support/qml_page.h"
#include "support/wait.h"

#include <QAnimationDriver>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace velmorin {
namespace {

using namespace std::chrono_literals;
using home_test::HomeFixture;
using home_test::server;
using test::groupsOf;
using test::item;
using test::selector;
using test::settle;
using State = AsyncValue<ConnectionStatus>;

QStringList dialogTitles(const ViewContext& context) {
  QStringList titles;
  for (QObject* d : context.dialogs().dialogs()) {
    auto* request = qobject_cast<DialogRequest*>(d);
    titles << (request->hasTitle() ? request->title() : QStringLiteral("-")) + " / " +
                  request->message();
  }
  return titles;
}

TEST(HomeButton, SwitchingLastsUntil900msAfterTheLastChangeWhileConnected) {
  HomeFixture f;
  f.setConnection(State::data(ConnectionStatus::connected()));
  ConnectionButtonViewModel vm;
  vm.attach(f.container());
  auto& selection = f.container().notifier(selectedServerNotifierProvider);

  selection.select(ServerEntity::automatic());  // the same value: no change
  EXPECT_FALSE(vm.switching());
  selection.select(server("7"));
  EXPECT_TRUE(vm.switching());
  EXPECT_EQ(vm.text(), "Switching");
  EXPECT_EQ(vm.iconTone(), "orange");
  f.clock().advance(500ms);
  selection.select(ServerEntity::automatic());  // and back, within 900 ms
  f.clock().advance(899ms);
  EXPECT_TRUE(vm.switching()) << "the first change's 900 ms have run out";
  f.clock().advance(1ms);
  EXPECT_FALSE(vm.switching());
  EXPECT_EQ(vm.text(), "Connected");

  f.setConnection(State::data(ConnectionStatus::disconnected()));
  selection.select(server("8"));
  EXPECT_FALSE(vm.switching()) << "a change while disconnected";
}

TEST(HomeButton, OneDialogForEachNewFailedState) {
  HomeFixture f;
  const auto privilege = ConnectionFailure::missingPrivilege();
  f.setConnection(State::error(AnyError::of(privilege)));
  ConnectionButtonViewModel vm;
  vm.setContext(&f.context);
  vm.attach(f.container());
  settle();
  EXPECT_TRUE(dialogTitles(f.context).isEmpty()) << "the failure found at the start is not news";

  f.setConnection(State::data(ConnectionStatus::connecting()));
  f.setConnection(
      State::error(AnyError::of(ConnectionFailure::invalidConfig(QStringLiteral("bad")))));
  f.setConnection(State::data(ConnectionStatus::connected()));
  f.setConnection(State::data(ConnectionStatus::disconnected(privilege)));
  f.setConnection(State::data(ConnectionStatus::disconnected()));
  const QStringList titles = dialogTitles(f.context);
  ASSERT_EQ(titles.size(), 2) << titles.join('\n').toStdString();
  EXPECT_TRUE(titles[0].startsWith("Invalid Configuration / ")) << titles[0].toStdString();
  const auto t = Translations::build();
  EXPECT_TRUE(titles[1].startsWith(privilege.present(*t).type + " / ")) << titles[1].toStdString();
  EXPECT_EQ(vm.text(), "Tap To Connect");
}

TEST(HomeButton, ATapActsAfter100msUnlessLoadingOrGone) {
  HomeFixture f;
  f.setConnection(State::loading());
  auto vm = std::make_unique<ConnectionButtonViewModel>();
  vm->attach(f.container());
  EXPECT_TRUE(vm->loading());
  EXPECT_EQ(vm->text(), "Connecting");
  vm->tap();
  f.clock().advance(1s);
  EXPECT_EQ(f.control->toggles, 0) << "taps do nothing while loading";

  EXPECT_EQ(f.control->prepares, 0) << "nothing to prepare for while loading";

  f.setConnection(State::data(ConnectionStatus::disconnected()));
  vm->tap();
  EXPECT_EQ(f.control->prepares, 1) << "the engine loads during the tap's delay";
  f.clock().advance(99ms);
  EXPECT_EQ(f.control->toggles, 0);
  f.clock().advance(1ms);
  settle();
  EXPECT_EQ(f.control->toggles, 1);

  vm->tap();  // a double click toggles once, 100 ms after its second tap
  f.clock().advance(60ms);
  vm->tap();
  f.clock().advance(99ms);
  settle();
  EXPECT_EQ(f.control->toggles, 1);
  f.clock().advance(1ms);
  settle();
  EXPECT_EQ(f.control->toggles, 2);

  vm->tap();
  vm.reset();  // the page went away within the 100 ms
  f.clock().advance(1s);
  settle();
  EXPECT_EQ(f.control->toggles, 2);
}

// Moves the animations' clock only when told, so an animation's end needs no waiting.
class SteppedAnimationDriver : public QAnimationDriver {
 public:
  qint64 elapsed() const override { return now_; }
  // The animation timer counts from each start.
  void start() override {
    now_ = 0;
    QAnimationDriver::start();
  }
  void step(qint64 ms) {
    now_ += ms;
    advance();
    QCoreApplication::processEvents();
  }

 private:
  qint64 now_ = 0;
};

TEST(HomeButton, TheGlowPulsesAFewTimesAfterEachChangeThenRestsAndStopsWhileHidden) {
  HomeFixture f;
  f.setConnection(State::data(ConnectionStatus::connected()));
  test::QmlPage page(
      f.container(),
      QStringLiteral("qrc:/Velmorin/features/home/presentation/ConnectionButton.qml"),
      QSize(300, 300));
  ASSERT_TRUE(page.isLoaded()) << page.warnings().join('\n').toStdString();
  SteppedAnimationDriver driver;
  driver.install();
  auto* vm = page.find<ConnectionButtonViewModel>("connectionButtonViewModel");
  auto* pulse = page.find("connectionPulse");
  ASSERT_TRUE(vm && pulse);
  QObject* button = pulse->parent();
  const auto running = [&] { return pulse->property("running").toBool(); };
  // Runs the animations' clock in frames until the pulse stops (at most a minute of it).
  const auto runOut = [&] {
    for (int frame = 0; frame < 3600 && running(); ++frame) driver.step(16);
    return !running();
  };

  EXPECT_TRUE(running()) << "the state the button appears with pulses";
  ASSERT_TRUE(runOut()) << "the pulse never ends";
  EXPECT_FALSE(vm->pulsing());
  EXPECT_EQ(button->property("pulse").toDouble(), 0.0) << "the glow rests at its narrowest";
  f.setConnection(State::data(ConnectionStatus::connected()));  // the same look: no news
  EXPECT_FALSE(running());

  f.setConnection(State::data(ConnectionStatus::disconnected()));
  EXPECT_TRUE(running()) << "a change pulses again";
  driver.step(1000);
  page.window()->hide();
  EXPECT_FALSE(running()) << "a hidden window draws no pulse";
  page.window()->show();
  EXPECT_TRUE(test::waitUntil(running)) << "shown again, it pulses again";
  EXPECT_TRUE(runOut());
  driver.uninstall();
  page.close();
  EXPECT_TRUE(page.warnings().isEmpty()) << page.warnings().join('\n').toStdString();
}

TEST(HomeButton, AButtonShownAgainWithTheLookWhosePulseRanOutRests) {
  HomeFixture f;
  f.setConnection(State::data(ConnectionStatus::connected()));
  const auto appear = [&] {
    auto vm = std::make_unique<ConnectionButtonViewModel>();
    vm->attach(f.container());
    return vm;
  };
  auto vm = appear();
  EXPECT_TRUE(vm->pulsing()) << "the first button of the process pulses";
  vm = appear();  // the page left before the pulse ran out
  EXPECT_TRUE(vm->pulsing());
  vm->pulseDone();
  vm = appear();
  EXPECT_FALSE(vm->pulsing()) << "the home page shown again with the look it pulsed";

  f.setConnection(State::data(ConnectionStatus::disconnected()));
  EXPECT_TRUE(vm->pulsing()) << "a change while shown";
  f.setConnection(State::data(ConnectionStatus::connected()));
  EXPECT_TRUE(vm->pulsing()) << "and back to the look that pulsed before, still a change";
  vm->pulseDone();
  vm.reset();
  f.setConnection(State::data(ConnectionStatus::disconnected()));
  vm = appear();
  EXPECT_TRUE(vm->pulsing()) << "the look changed while the page was away";
  vm->pulseDone();
  f.setConnection(State::data(ConnectionStatus::connected()));
  vm.reset();  // left before that change's pulse ran out
  f.setConnection(State::data(ConnectionStatus::disconnected()));  // the look pulsed before
  vm = appear();
  EXPECT_TRUE(vm->pulsing()) << "the last look seen had not pulsed out";
}

TEST(HomePage, TheBodyFollowsTheListAndRefreshShowsTheSpinnerAgain) {
  HomeFixture f;
  HomeViewModel vm;
  vm.attach(f.container());
  EXPECT_EQ(vm.listState(), "loading");
  f.servers->add({server("5"), server("150")});
  settle();
  EXPECT_EQ(vm.listState(), "data");

  vm.refresh();
  settle();
  EXPECT_EQ(vm.listState(), "loading") << "a reload shows the spinner although a list is kept";
  f.servers->add({});
  settle();
  EXPECT_EQ(vm.listState(), "data") << "an empty list still shows card and button";

  f.servers->addError(AnyError::of(std::runtime_error("realtime closed")));
  settle();
  EXPECT_EQ(vm.listState(), "error");
  EXPECT_EQ(vm.errorText(), "realtime closed");
}

TEST(HomePage, TheCardAndTheSheetMarkPremium) {
  HomeFixture f;
  ServerSelectorViewModel vm;
  vm.attach(f.container());
  f.servers->add({});
  settle();
  vm.openSheet();
  EXPECT_EQ(vm.title(), "Automatic selection");
  EXPECT_FALSE(vm.premium());
  EXPECT_EQ(vm.glyph(), "auto");
  ServerOptionListModel& rows = *vm.options();
  ASSERT_EQ(rows.rowCount(), 1);
  EXPECT_EQ(rows.data(rows.index(0), ServerOptionListModel::TrailingTextRole),
            "Finding the best server");
  EXPECT_EQ(rows.data(rows.index(0), ServerOptionListModel::GlyphRole), "selected");

  f.servers->add({server("150"), server("5")});
  settle();
  EXPECT_TRUE(vm.premium()) << "automatic choice with a premium server listed";
  EXPECT_EQ(rows.rowCount(), 1) << "the open sheet keeps its rows";
  EXPECT_TRUE(rows.data(rows.index(0), ServerOptionListModel::PremiumRole).toBool())
      << "but follows the list for the automatic row's mark";
  EXPECT_EQ(rows.data(rows.index(0), ServerOptionListModel::TrailingTextRole), "");

  vm.openSheet();
  ASSERT_EQ(rows.rowCount(), 3);
  EXPECT_EQ(rows.data(rows.index(2), ServerOptionListModel::TitleRole), "5: DE, Berlin");
  EXPECT_EQ(rows.data(rows.index(2), ServerOptionListModel::GlyphRole), "premium");
  EXPECT_EQ(rows.data(rows.index(1), ServerOptionListModel::GlyphRole), "server");
  vm.choose(2);
  EXPECT_EQ(f.container().read(selectedServerNotifierProvider), server("5"));
  EXPECT_EQ(vm.selectedRow(), 2);
  EXPECT_EQ(vm.glyph(), "premium");
  EXPECT_EQ(rows.data(rows.index(2), ServerOptionListModel::ToneRole), "amber");
  vm.choose(1);
  EXPECT_FALSE(vm.premium());
  EXPECT_EQ(rows.data(rows.index(1), ServerOptionListModel::ToneRole), "primary");

  for (const auto& [offset, shown] : {std::pair{100.0, false}, {101.0, true}})
    EXPECT_EQ(vm.backToTopShown(offset), shown) << offset;
}

TEST(HomePage, TheSheetMarksServersTheEngineCannotUse) {
  HomeFixture f;
  ServerSelectorViewModel vm;
  vm.attach(f.container());
  f.servers->add({server("5"), server("7"), server("150")});
  settle();
  vm.openSheet();
  ServerOptionListModel& rows = *vm.options();
  ASSERT_EQ(rows.rowCount(), 4);
  const auto tagOf = [&](int row) {
    return outboundTag(rows.data(rows.index(row), ServerOptionListModel::TitleRole).toString());
  };
  // The engine left the first server out and could not reach the third (premium) one.
  f.proxies->repository->groups.add(
      groupsOf({selector("select", tagOf(2),
                         {item(QStringLiteral("auto"), 65535), item(tagOf(1), 65535),
                          item(tagOf(2), 120), item(tagOf(3), 65535)})}));
  settle();
  f.clock().advance(100ms);
  settle();
  const auto unavailable = [&](int row) {
    return rows.data(rows.index(row), ServerOptionListModel::UnavailableRole).toBool();
  };
  EXPECT_FALSE(unavailable(0)) << "the automatic row is never marked";
  EXPECT_TRUE(unavailable(1));
  EXPECT_FALSE(unavailable(2));
  EXPECT_TRUE(unavailable(3));
  EXPECT_EQ(rows.data(rows.index(1), ServerOptionListModel::TrailingTextRole), "Timeout");
  EXPECT_EQ(rows.data(rows.index(2), ServerOptionListModel::TrailingTextRole), "");

  // The next message, after a test that reached it, clears the mark.
  f.proxies->repository->groups.add(groupsOf({selector("select", tagOf(2), {item(tagOf(1), 80)})}));
  settle();
  f.clock().advance(100ms);
  settle();
  EXPECT_FALSE(unavailable(1));
}

TEST(HomeFooter, NameAddressAndTheDetailsButton) {
  HomeFixture f;
  ConnectionInfoViewModel vm;
  vm.attach(f.container());
  QSignalSpy opened(&vm, &ConnectionInfoViewModel::openDetailsDialog);
  settle();
  EXPECT_FALSE(vm.activeShown());
  EXPECT_EQ(vm.outboundName(), "...");

  f.servers->add({server("12", "Germany")});
  f.proxies->repository->active.add(
      groupsOf({selector("select", "server-12", {item("select", 80)})}));
  f.proxies->repository->active.add(groupsOf({selector(
      "select", "x", {ProxyItemEntity("select", ProxyType::selector, 80, "server-12")})}));
  settle();
  EXPECT_TRUE(vm.activeShown());
  EXPECT_EQ(vm.outboundName(), "12: Germany, Berlin");
  EXPECT_EQ(vm.ipStatus(), "data");
  EXPECT_EQ(vm.ip(), "203.0.113.5");
  EXPECT_EQ(vm.countryCode(), "DE");

  // With an address the dialog opens at once, without a new lookup.
  vm.openDetails();
  settle();
  EXPECT_EQ(opened.count(), 1);
  EXPECT_EQ(f.ipRefreshes, 0);

  // After a failure: a new lookup first; the dialog only when it brings an address.
  *f.ipAnswer = []() -> IpInfo { throw ProxyFailure::unknownIp(); };
  f.container().invalidate(ipInfoNotifierProvider);
  settle();
  EXPECT_EQ(vm.ipStatus(), "unknownIp");
  *f.ipGate = Completer<>();
  vm.openDetails();
  settle();
  EXPECT_TRUE(vm.detailsBusy()) << "while the new lookup runs";
  EXPECT_EQ(vm.ipStatus(), "loading");
  (*f.ipGate)->complete();
  f.ipGate->reset();
  settle();
  EXPECT_EQ(f.ipRefreshes, 1);
  EXPECT_FALSE(vm.detailsBusy());
  EXPECT_EQ(opened.count(), 1) << "a failed lookup opens no dialog";

  *f.ipAnswer = [] {
    return home_test::addressIn(QStringLiteral("198.51.100.7"), QStringLiteral("FR"));
  };
  vm.openDetails();
  settle();
  EXPECT_EQ(f.ipRefreshes, 2);
  EXPECT_EQ(opened.count(), 2);
  EXPECT_EQ(vm.ip(), "198.51.100.7");
}

TEST(HomeStats, CompactAndExpandedFiguresAndTheRememberedChoice) {
  HomeFixture f;
  auto vm = std::make_unique<TrafficStatsViewModel>();
  vm->setProperty("followsExpanded", true);
  vm->attach(f.container());
  settle();
  EXPECT_EQ(vm->downlinkSpeed(), "0B/s") << "zeros while the statistics load";
  EXPECT_EQ(vm->totalTransferred(), "0B");
  EXPECT_FALSE(vm->expanded());

  f.stats->stats.add(StatsResult::success(StatsEntity{1024, 2048, 1024, 512}));
  settle();
  EXPECT_EQ(vm->downlinkSpeed(), "2KiB/s") << "the compact speed is the downlink rate";
  EXPECT_EQ(vm->uplinkSpeed(), "1KiB/s");
  EXPECT_EQ(vm->totalTransferred(), "1.5KiB") << "the compact total adds both totals";
  EXPECT_EQ(vm->uplinkTotal(), "1KiB");
  EXPECT_EQ(vm->downlinkTotal(), "512B");
  f.container().invalidate(statsNotifierProvider);
  ASSERT_TRUE(f.container().read(statsNotifierProvider).isLoading());
  EXPECT_EQ(vm->downlinkSpeed(), "0B/s")
      << "zeros while the statistics load again, not the last figures";
  EXPECT_EQ(vm->totalTransferred(), "0B");
  f.stats->stats.add(StatsResult::success(StatsEntity{1024, 2048, 1024, 512}));
  settle();
  EXPECT_EQ(vm->downlinkSpeed(), "2KiB/s");

  vm->toggleExpanded();
  EXPECT_TRUE(test::waitUntil([&] { return vm->expanded(); }));
  auto store = f.container().read(sharedPreferencesProvider).requireValue();
  EXPECT_EQ(store->getBool(QStringLiteral("show_all_sidebar_stats")), true);

  // A new side bar after the preference was released reads it back.
  vm.reset();
  settle();
  EXPECT_FALSE(f.container().exists(showAllSidebarStatsProvider));
  TrafficStatsViewModel again;
  again.setProperty("followsExpanded", true);
  again.attach(f.container());
  EXPECT_TRUE(again.expanded());
  again.toggleExpanded();
  EXPECT_TRUE(test::waitUntil([&] { return !again.expanded(); }));
}

// The footer (narrow home page) and the side bar follow the figures only while their window
// shows: hidden, the statistics (and so the engine's reading of them) stop once their holder's
// delay ends; shown again, the current figures come back.
TEST(HomeStats, FiguresAreFollowedOnlyWhileTheirWindowShows) {
  struct Case {
    const char* page;
    const char* viewModel;
    QSize size;
  };
  HomeFixture f;
  f.servers->add({server("5")});
  f.setConnection(State::data(ConnectionStatus::connected()));
  for (const Case& c : {Case{"qrc:/Velmorin/features/home/presentation/HomePage.qml",
                             "footerTrafficViewModel", QSize(500, 700)},
                        Case{"qrc:/Velmorin/features/stats/presentation/SideBarStatsOverview.qml",
                             "sideBarTrafficViewModel", QSize(256, 500)}}) {
    SCOPED_TRACE(c.viewModel);
    test::QmlPage page(f.container(), QString::fromLatin1(c.page), c.size);
    ASSERT_TRUE(page.isLoaded()) << page.warnings().join('\n').toStdString();
    f.proxies->repository->active.add(groupsOf({selector("select", "auto", {item("auto", 120)})}));
    auto* traffic = page.find<TrafficStatsViewModel>(QString::fromLatin1(c.viewModel));
    ASSERT_TRUE(traffic);
    ASSERT_TRUE(test::waitUntil([&] { return f.stats->stats.hasListener(); }));
    f.stats->stats.add(StatsResult::success(StatsEntity{1024, 2048, 1024, 512}));
    EXPECT_TRUE(test::waitUntil([&] { return traffic->downlinkSpeed() == "2KiB/s"; }))
        << traffic->downlinkSpeed().toStdString();

    page.window()->hide();
    ASSERT_TRUE(test::waitUntil([&] { return !traffic->shown(); }));
    f.clock().advance(10s);
    EXPECT_TRUE(test::waitUntil([&] { return !f.stats->stats.hasListener(); }))
        << "the statistics stop once nobody can see them";

    page.window()->show();
    ASSERT_TRUE(test::waitUntil([&] { return f.stats->stats.hasListener(); }));
    f.stats->stats.add(StatsResult::success(StatsEntity{0, 4096, 1024, 4608}));
    EXPECT_TRUE(test::waitUntil([&] { return traffic->downlinkSpeed() == "4KiB/s"; }));
    page.close();
    EXPECT_TRUE(page.warnings().isEmpty()) << page.warnings().join('\n').toStdString();
    f.clock().advance(10s);
    ASSERT_TRUE(test::waitUntil([&] { return !f.stats->stats.hasListener(); }));
  }
}

TEST(HomePage, TheSheetOpensWithTheSelectedRowInTheMiddle) {
  HomeFixture f;
  QList<ServerEntity> servers;
  for (int i = 1; i <= 40; ++i) servers << server(QString::number(100 + i));
  f.servers->add(servers);
  f.container().notifier(selectedServerNotifierProvider).select(servers[29]);  // row 30
  test::QmlPage page(f.container(),
                     QStringLiteral("qrc:/Velmorin/features/home/presentation/HomePage.qml"),
                     QSize(500, 700));
  ASSERT_TRUE(page.isLoaded()) << page.warnings().join('\n').toStdString();
  settle();
  ASSERT_TRUE(page.click("serverSelector"));
  auto* list = page.find<QQuickItem>("serverSheetList");
  ASSERT_TRUE(list);
  const auto centred = [&] {
    return std::abs(list->property("contentY").toDouble() - list->property("originY").toDouble() -
                    (30 * 73 - list->height() / 2 + 36.5)) < 0.5;
  };
  EXPECT_TRUE(test::waitUntil(centred))
      << list->property("contentY").toDouble() << " " << list->height();
  page.close();
  EXPECT_TRUE(page.warnings().isEmpty()) << page.warnings().join('\n').toStdString();
}

TEST(HomePage, AServerIsChosenInTheSheetByKeyboardAlone) {
  HomeFixture f;
  const QList<ServerEntity> servers{server("5"), server("150"), server("250")};
  f.servers->add(servers);
  f.container().notifier(selectedServerNotifierProvider).select(servers[0]);
  test::QmlPage page(f.container(),
                     QStringLiteral("qrc:/Velmorin/features/home/presentation/HomePage.qml"),
                     QSize(500, 700));
  ASSERT_TRUE(page.isLoaded()) << page.warnings().join('\n').toStdString();
  settle();
  QQuickWindow* window = page.window();
  page.find<QQuickItem>("serverSelector")->forceActiveFocus();
  QTest::keyClick(window, Qt::Key_Space);
  auto* sheet = page.find<QObject>("serverSheet");
  ASSERT_TRUE(test::waitUntil([&] { return sheet->property("opened").toBool(); }));
  auto* list = page.find<QQuickItem>("serverSheetList");
  ASSERT_TRUE(list);
  // The keyboard is on the selected row; Down moves to the next one and Enter chooses it.
  const auto focusedRow = [&] {
    QQuickItem* item = window->activeFocusItem();
    return item ? item->objectName() : QString();
  };
  ASSERT_TRUE(test::waitUntil([&] {
    return !focusedRow().isEmpty() && focusedRow().startsWith("serverOption_");
  })) << focusedRow().toStdString();
  const QString first = focusedRow();
  QTest::keyClick(window, Qt::Key_Down);
  EXPECT_NE(focusedRow(), first);
  // The row the keyboard is on shows it (Enter then picks a row the user sees).
  EXPECT_TRUE(window->activeFocusItem()->property("focusShown").toBool());
  const int chosenRow = focusedRow().mid(QStringLiteral("serverOption_").size()).toInt();
  QTest::keyClick(window, Qt::Key_Return);
  EXPECT_TRUE(test::waitUntil([&] { return !sheet->property("visible").toBool(); }));
  settle();
  const ServerEntity chosen = f.container().read(selectedServerNotifierProvider);
  EXPECT_NE(chosen, servers[0]) << chosenRow;
  page.close();
  EXPECT_TRUE(page.warnings().isEmpty()) << page.warnings().join('\n').toStdString();
}

// At the main window's default size the sheet's rows run on under the window's bottom edge; a
// click on what shows of a row there, its lowest pixels included, chooses that row's server; so
// does a click on the lowest pixels of the last row with the list scrolled to its end.
TEST(HomePage, ASheetRowAtTheWindowsEdgeIsChosenByAClick) {
  HomeFixture f;
  const QList<ServerEntity> servers{server("5"), server("150"), server("250"), server("350"),
                                    server("450")};
  f.servers->add(servers);
  struct Case {
    int fromBottom;
    bool scrolledToEnd;
  };
  for (const Case c : {Case{28, false}, Case{20, false}, Case{16, false}, Case{4, false},
                       Case{1, false}, Case{20, true}, Case{1, true}}) {
    SCOPED_TRACE(std::to_string(c.fromBottom) + (c.scrolledToEnd ? " at the end" : ""));
    f.container().notifier(selectedServerNotifierProvider).select(servers[0]);
    test::QmlPage page(f.container(),
                       QStringLiteral("qrc:/Velmorin/features/home/presentation/HomePage.qml"),
                       QSize(868, 668));
    ASSERT_TRUE(page.isLoaded()) << page.warnings().join('\n').toStdString();
    settle();
    ASSERT_TRUE(page.click("serverSelector"));
    auto* sheet = page.find<QObject>("serverSheet");
    ASSERT_TRUE(test::waitUntil([&] { return sheet->property("opened").toBool(); }));
    settle();
    QQuickWindow* window = page.window();
    auto* list = page.find<QQuickItem>("serverSheetList");
    ASSERT_TRUE(list);
    if (c.scrolledToEnd) {
      list->setProperty("contentY", list->property("originY").toReal() +
                                        list->property("contentHeight").toReal() - list->height());
      settle();
    }
    const QPoint point(window->width() / 2, window->height() - c.fromBottom);
    // The row under the point (the first row is the automatic choice).
    int row = -1;
    for (QQuickItem* item : list->property("contentItem").value<QQuickItem*>()->childItems())
      if (item->objectName().startsWith("serverOption_") && item->isVisible() &&
          item->contains(item->mapFromScene(point)))
        row = item->property("index").toInt();
    ASSERT_GT(row, 0) << "a server's row shows there";
    if (c.scrolledToEnd) EXPECT_EQ(row, servers.size());
    QTest::mouseClick(window, Qt::LeftButton, {}, point);
    EXPECT_TRUE(test::waitUntil([&] { return !sheet->property("visible").toBool(); }));
    settle();
    EXPECT_EQ(f.container().read(selectedServerNotifierProvider), servers[row - 1]) << row;
    page.close();
    EXPECT_TRUE(page.warnings().isEmpty()) << page.warnings().join('\n').toStdString();
  }
}

TEST(HomePage, LoadsWithoutWarningsNarrowWithTheFooterAndTheSideBarWide) {
  HomeFixture f;
  f.servers->add({server("5"), server("150")});
  f.setConnection(State::data(ConnectionStatus::connected()));
  f.proxies->repository->active.add(groupsOf({selector("select", "auto", {item("auto", 120)})}));
  {
    test::QmlPage page(f.container(),
                       QStringLiteral("qrc:/Velmorin/features/home/presentation/HomePage.qml"),
                       QSize(500, 700));
    ASSERT_TRUE(page.isLoaded()) << page.warnings().join('\n').toStdString();
    settle();
    f.proxies->repository->active.add(groupsOf({selector("select", "auto", {item("auto", 120)})}));
    settle();
    auto* home = page.find<HomeViewModel>("homeViewModel");
    ASSERT_TRUE(home);
    EXPECT_TRUE(home->footerShown());
    ASSERT_TRUE(page.find<ConnectionInfoViewModel>("footerInfoViewModel"));
    EXPECT_EQ(page.find<ConnectionInfoViewModel>("footerInfoViewModel")->outboundName(),
              "Automatic selection");
    auto* button = page.find<ConnectionButtonViewModel>("connectionButtonViewModel");
    ASSERT_TRUE(button);
    EXPECT_EQ(button->text(), "Connected");
    auto* ring = page.find<QQuickItem>("connectionFocusRing");
    ASSERT_TRUE(ring);
    EXPECT_FALSE(ring->isVisible());
    page.find<QQuickItem>("home_connection_button")->forceActiveFocus(Qt::TabFocusReason);
    EXPECT_TRUE(ring->isVisible());
    EXPECT_TRUE(page.click("home_connection_button"));
    f.clock().advance(100ms);
    settle();
    EXPECT_EQ(f.control->toggles, 1);
    page.window()->resize(900, 700);
    settle();
    EXPECT_FALSE(home->footerShown());
    page.close();
    EXPECT_TRUE(page.warnings().isEmpty()) << page.warnings().join('\n').toStdString();
  }
  test::QmlPage side(
      f.container(),
      QStringLiteral("qrc:/Velmorin/features/stats/presentation/SideBarStatsOverview.qml"),
      QSize(256, 500));
  ASSERT_TRUE(side.isLoaded()) << side.warnings().join('\n').toStdString();
  settle();
  EXPECT_TRUE(side.find<QQuickItem>("compactTraffic")->isVisible());
  EXPECT_FALSE(side.find<QQuickItem>("expandedTraffic")->isVisible());
  // The keyboard focus shows a ring on the side bar's flat toggle and on the connect button.
  auto* toggle = side.find<QQuickItem>("showMoreToggle");
  auto* toggleRing = side.find<QQuickItem>("showMoreFocusRing");
  ASSERT_TRUE(toggle && toggleRing);
  EXPECT_EQ(toggleRing->property("border").value<QObject*>()->property("width").toInt(), 0);
  toggle->forceActiveFocus(Qt::TabFocusReason);
  EXPECT_GT(toggleRing->property("border").value<QObject*>()->property("width").toInt(), 0);
  EXPECT_TRUE(side.click("showMoreToggle"));
  // The switch animates in real time.
  EXPECT_TRUE(test::waitUntil([&] {
    return !side.find<QQuickItem>("compactTraffic")->isVisible() &&
           side.find<QQuickItem>("expandedTraffic")->isVisible();
  }));
  side.close();
  EXPECT_TRUE(side.warnings().isEmpty()) << side.warnings().join('\n').toStdString();
}

}  // namespace
}  // namespace velmorin
