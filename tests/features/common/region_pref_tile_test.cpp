/*
 * Loads the region tile in a real QML window, drives it with keys, clicks and an invoked signal,
 * then compares what the tile shows with what the providers and the preference store hold. Every
 * test starts from the state that SetUp writes before the engine loads: region other, English and
 * a custom DNS address. The tests open the dialog first and then wait for their result, because
 * the dialog and the stores may settle some event-loop turns after the input.
 */
#include "core/state/presentation/view_model.h"
#include "features/intro/intro_test_support.h"
#include "support/wait.h"

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <algorithm>

namespace velmorin {
namespace {

using namespace intro_test;

// The fixed window size matters to the outside click at (5, 790), which has to land inside the
// window but clear of the dialog.
constexpr char kWindow[] = R"(
import QtQuick
import QtQuick.Controls
import Velmorin
ApplicationWindow {
    width: 480; height: 800; visible: true
    RegionPrefTile {}
}
)";

// Must differ from the region defaults, since the tests tell a reset address from a kept one by
// comparing with this value.
const QString kCustomDns = QStringLiteral("udp://192.0.2.53");

class IntroRegionTile : public IntroFixture {
 protected:
  void SetUp() override {
    IntroFixture::SetUp();
    // The choices and the container come before loadData, because loading creates the tile and
    // evaluates its bindings at once.
    chooseBefore(Region::other, AppLocale::en, kCustomDns);
    installProviderContainer(engine_, *container);
    engine_.addImportPath(QStringLiteral("qrc:/"));
    engine_.loadData(kWindow);
    // loadData returns nothing, so a QML error shows up here as an empty root list.
    ASSERT_EQ(engine_.rootObjects().size(), 1);
    window_ = qobject_cast<QQuickWindow*>(engine_.rootObjects().first());
    ASSERT_TRUE(window_);
    tile_ = window_->findChild<QQuickItem*>("regionPrefTile");
    dialog_ = window_->findChild<QObject*>("regionPickerDialog");
    ASSERT_TRUE(tile_ && dialog_);
    // Key events need an active window with a focused item; without this wait openByKeyboard could
    // send Return to nobody.
    window_->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_));
  }

  // Requires an item with that objectName in the window: the result of findChild is used without a
  // null check.
  QString text(const char* name) {
    return window_->findChild<QQuickItem*>(name)->property("text").toString();
  }
  // A Qt Quick popup reports opened after its enter transition ends, and stays visible until its
  // exit transition ends. Hence the tests wait on opened before input and on visible after
  // closing.
  bool dialogOpen() { return dialog_->property("opened").toBool(); }
  void openByKeyboard() {
    tile_->forceActiveFocus();
    QTest::keyClick(window_, Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return dialogOpen(); }));
  }
  /// The dialog's rows, top to bottom.
  QList<QQuickItem*> rows() {
    auto* list = window_->findChild<QQuickItem*>("regionList");
    QList<QQuickItem*> out;
    // The content item can hold children other than rows, and their order need not follow the
    // screen, so rows are picked by name prefix and then sorted by y.
    for (QQuickItem* r : list->property("contentItem").value<QQuickItem*>()->childItems()) {
      if (r->objectName().startsWith("region_")) out << r;
    }
    std::sort(out.begin(), out.end(), [](QQuickItem* a, QQuickItem* b) { return a->y() < b->y(); });
    return out;
  }

  QQmlApplicationEngine engine_;
  QQuickWindow* window_ = nullptr;
  QQuickItem* tile_ = nullptr;
  QObject* dialog_ = nullptr;
};

TEST_F(IntroRegionTile, ShowsTheRegionInTheCurrentLanguageAndListsEveryRegionInOrder) {
  EXPECT_EQ(text("regionTileTitle"), "Your region (VPN is not used for regional sites)");
  EXPECT_EQ(text("regionTileSubtitle"), "Other");
  run(container->notifier(ConfigOptions::region).update(Region::ir));
  EXPECT_EQ(text("regionTileSubtitle"), "Iran (ir)");
  run(container->notifier(localePreferencesProvider).changeLocale(AppLocale::ru));
  EXPECT_EQ(text("regionTileSubtitle"), "Иран (ir)");
  // Back to English, as the row texts expected below are English.
  run(container->notifier(localePreferencesProvider).changeLocale(AppLocale::en));

  openByKeyboard();
  QStringList texts;
  for (QQuickItem* r : rows()) {
    texts << r->property("text").toString();
    // Also expects false for the other rows, so exactly one row may carry the mark.
    EXPECT_EQ(r->property("checked").toBool(), r->objectName() == "region_ir");
  }
  EXPECT_EQ(texts, (QStringList{"Russia (ru)", "China (cn)", "Iran (ir)", "Afghanistan (af)",
                                "Indonesia (id)", "Other"}));
}

TEST_F(IntroRegionTile, AChosenRegionIsStoredAndTheDirectDnsReturnsToItsDefault) {
  openByKeyboard();
  QMetaObject::invokeMethod(rows()[1], "clicked");  // China
  EXPECT_TRUE(test::waitUntil([&] { return !dialog_->property("visible").toBool(); }));
  ASSERT_TRUE(test::waitUntil([&] { return region() == Region::cn; }));
  // Region and DNS are awaited separately, so the test does not depend on both changing in the
  // same step.
  ASSERT_TRUE(test::waitUntil([&] { return directDns() != kCustomDns; }));
  EXPECT_EQ(directDns(), ConfigOptions::directDnsAddressFor(Region::cn));
  EXPECT_EQ(text("regionTileSubtitle"), "China (cn)");
  EXPECT_EQ(load()->getString("region"), "cn");
  // The key is gone while directDns() still gives the address for cn, so the default is not
  // written to the store.
  EXPECT_FALSE(load()->containsKey("direct-dns-address"));

  // From the keyboard: the marked row has the focus; Down and Return choose the next one.
  openByKeyboard();
  // China is marked after the first choice, so one Down reaches Iran, the next row.
  QTest::keyClick(window_, Qt::Key_Down);
  QTest::keyClick(window_, Qt::Key_Return);
  ASSERT_TRUE(test::waitUntil([&] { return region() == Region::ir; }));
  EXPECT_TRUE(test::waitUntil([&] { return load()->getString("region") == "ir"; }));  // written
}

TEST_F(IntroRegionTile, ClosingTheDialogWithoutAChoiceChangesNothing) {
  openByKeyboard();
  QTest::keyClick(window_, Qt::Key_Escape);
  EXPECT_TRUE(test::waitUntil([&] { return !dialog_->property("visible").toBool(); }));
  // mouseClick takes window coordinates, so a point just inside the tile is mapped to the scene
  // first.
  QTest::mouseClick(window_, Qt::LeftButton, {}, tile_->mapToScene({10, 10}).toPoint());
  ASSERT_TRUE(test::waitUntil([&] { return dialogOpen(); }));
  QTest::mouseClick(window_, Qt::LeftButton, {}, QPoint(5, 790));  // outside the dialog
  EXPECT_TRUE(test::waitUntil([&] { return !dialog_->property("visible").toBool(); }));
  // Nothing is expected to change, so there is no condition to wait for; pending events run first
  // to let a late write show itself.
  test::drainEvents();
  EXPECT_EQ(region(), Region::other);
  EXPECT_EQ(directDns(), kCustomDns);
  EXPECT_EQ(load()->getString("direct-dns-address"), kCustomDns);
}

}  // namespace
}  // namespace velmorin
