// The settings page itself, offscreen: its confirmations and keeping the keyboard focus in view.

#include "features/settings/settings_test_support.h"

#include "core/localization/locale_preferences.h"
#include "core/localization/translations.h"
#include "support/qml_page.h"
#include "support/wait.h"

#include <QQuickItem>
#include <QTest>

#include <functional>

namespace velmorin {
namespace {

using namespace settings_test;

const QString kSettingsPage =
    QStringLiteral("qrc:/Velmorin/features/settings/presentation/SettingsOverviewPage.qml");

class SettingsPage : public SettingsFixture {
 protected:
  void SetUp() override {
    SettingsFixture::SetUp();
    start({translationsProvider.overrideWithValue(Translations::build())});
  }
};

TEST_F(SettingsPage, ConfirmationsActOnlyOnTheirConfirmButton) {
  test::QmlPage page(*container, kSettingsPage, {480, 640});
  ASSERT_TRUE(page.isLoaded()) << page.warnings().join('\n').toStdString();
  page.window()->requestActivate();
  ASSERT_TRUE(QTest::qWaitForWindowActive(page.window()));
  QQuickItem* const resetButton = page.find<QQuickItem>("resetAllButton");
  ASSERT_TRUE(resetButton);

  // Opens the reset confirmation from the keyboard and waits for its Cancel to hold the focus.
  const auto open = [&]() -> QObject* {
    resetButton->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(page.window(), Qt::Key_Return);
    QObject* dialog = page.find("resetAllDialog");
    if (!dialog) return nullptr;
    auto* cancel = dialog->findChild<QQuickItem*>("dismissButton");
    if (!test::waitUntil([&] { return cancel && cancel->hasActiveFocus(); })) return nullptr;
    return dialog;
  };
  const struct {
    const char* how;
    std::function<void()> answer;
    int relaunches;
  } cases[] = {
      {"Escape", [&] { QTest::keyClick(page.window(), Qt::Key_Escape); }, 0},
      {"Enter on Cancel", [&] { QTest::keyClick(page.window(), Qt::Key_Return); }, 0},
      {"Right, then Enter on Reset",
       [&] {
         QTest::keyClick(page.window(), Qt::Key_Right);
         QTest::keyClick(page.window(), Qt::Key_Return);
       },
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    QObject* dialog = open();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->property("title"), "Reset all settings?");
    EXPECT_EQ(dialog->findChild<QObject*>("dismissButton")->property("text"), "Cancel");
    EXPECT_EQ(dialog->findChild<QObject*>("acceptButton")->property("text"), "Reset");
    c.answer();
    EXPECT_TRUE(test::waitUntil([&] { return page.find("resetAllDialog") == nullptr; }));
    EXPECT_TRUE(test::waitUntil([&] { return relaunches == c.relaunches; }));
    test::drainEvents();
    EXPECT_EQ(relaunches, c.relaunches);
  }
  page.close();
  EXPECT_TRUE(page.warnings().isEmpty()) << page.warnings().join('\n').toStdString();
}

TEST_F(SettingsPage, AControlFocusedBelowTheFoldScrollsIntoView) {
  test::QmlPage page(*container, kSettingsPage, {480, 400});
  ASSERT_TRUE(page.isLoaded()) << page.warnings().join('\n').toStdString();
  auto* flick = page.find<QQuickItem>("settingsScroller");
  ASSERT_TRUE(flick);
  const auto inView = [&](QQuickItem* item) {
    const qreal top = item->mapToItem(flick, QPointF(0, 0)).y();
    return top >= 0 && top + item->height() <= flick->height();
  };
  auto* last = page.find<QQuickItem>("clearAllTile");
  ASSERT_TRUE(last);
  ASSERT_FALSE(inView(last));
  last->forceActiveFocus(Qt::TabFocusReason);
  EXPECT_TRUE(test::waitUntil([&] { return inView(last); }));
  EXPECT_GT(flick->property("contentY").toReal(), 0);

  // And back up to a tile above the view.
  auto* first = page.find<QQuickItem>("perAppProxyTile");
  ASSERT_TRUE(first);
  ASSERT_FALSE(inView(first));
  first->forceActiveFocus(Qt::TabFocusReason);
  EXPECT_TRUE(test::waitUntil([&] { return inView(first); }));
  page.close();
  EXPECT_TRUE(page.warnings().isEmpty()) << page.warnings().join('\n').toStdString();
}

TEST_F(SettingsPage, AToggledSwitchKeepsTheListWhereItIs) {
  test::QmlPage page(*container, kSettingsPage, {480, 400});
  ASSERT_TRUE(page.isLoaded()) << page.warnings().join('\n').toStdString();
  auto* flick = page.find<QQuickItem>("settingsScroller");
  ASSERT_TRUE(flick);
  // The focus scroller starts its pause as the focus moves (inside the click): while neither it
  // nor its scroll runs, nothing of it is coming.
  QObject* pause = page.find("focusScrollerPause");
  QObject* scroll = page.find("focusScrollerScroll");
  ASSERT_TRUE(pause && scroll);
  for (const char* name : {"autoCheckIpTile", "quitOnCloseTile"}) {
    SCOPED_TRACE(name);
    auto* tile = page.find<QQuickItem>(name);
    ASSERT_TRUE(tile);
    // The tile a little below the top of the view.
    const qreal y =
        tile->mapToItem(flick->property("contentItem").value<QQuickItem*>(), QPointF(0, 0)).y();
    flick->setProperty("contentY", std::max(0.0, y - 40));
    const qreal before = flick->property("contentY").toReal();
    const bool checked = tile->property("checked").toBool();
    ASSERT_TRUE(page.click(name));
    ASSERT_TRUE(test::waitUntil([&] { return tile->property("checked").toBool() != checked; }));
    test::drainEvents();
    EXPECT_FALSE(pause->property("running").toBool());
    EXPECT_FALSE(scroll->property("running").toBool());
    EXPECT_NEAR(flick->property("contentY").toReal(), before, 0.5);
  }
  page.close();
  EXPECT_TRUE(page.warnings().isEmpty()) << page.warnings().join('\n').toStdString();
}

// A dialog opened with the mouse: the keyboard is on its marked row, shown as such, and the
// arrows move it; closed with Escape, the list stays where it was.
TEST_F(SettingsPage, PickerDialogsTakeTheKeyboardAndLeaveTheListWhereItWas) {
  test::QmlPage page(*container, kSettingsPage, {480, 400});
  ASSERT_TRUE(page.isLoaded()) << page.warnings().join('\n').toStdString();
  QQuickWindow* window = page.window();
  auto* flick = page.find<QQuickItem>("settingsScroller");
  QObject* pause = page.find("focusScrollerPause");
  QObject* scroll = page.find("focusScrollerScroll");
  ASSERT_TRUE(flick && pause && scroll);
  const auto focused = [&]() -> QQuickItem* { return window->activeFocusItem(); };
  for (const char* tileName : {"themeModeTile", "regionTile"}) {
    SCOPED_TRACE(tileName);
    auto* tile = page.find<QQuickItem>(tileName);
    ASSERT_TRUE(tile);
    const qreal y =
        tile->mapToItem(flick->property("contentItem").value<QQuickItem*>(), QPointF(0, 0)).y();
    flick->setProperty("contentY", std::max(0.0, y - 40));
    test::drainEvents();
    const qreal before = flick->property("contentY").toReal();
    ASSERT_TRUE(page.click(tileName));
    ASSERT_TRUE(test::waitUntil([&] {
      return focused() && focused()->inherits("QQuickRadioDelegate") &&
             focused()->property("visualFocus").toBool();
    })) << (focused() ? focused()->objectName().toStdString() : "");
    const QString first = focused()->objectName();
    QTest::keyClick(window, Qt::Key_Up);  // the marked row may be the last one
    EXPECT_TRUE(test::waitUntil([&] { return focused()->objectName() != first; }));
    QTest::keyClick(window, Qt::Key_Escape);
    ASSERT_TRUE(test::waitUntil([&] { return focused() == tile; }));
    test::drainEvents();
    EXPECT_FALSE(pause->property("running").toBool());
    EXPECT_FALSE(scroll->property("running").toBool());
    EXPECT_NEAR(flick->property("contentY").toReal(), before, 0.5);
  }
  page.close();
  EXPECT_TRUE(page.warnings().isEmpty()) << page.warnings().join('\n').toStdString();
}

TEST_F(SettingsPage, TheAppExceptionsSwitchLinesUpWithTheOtherSwitches) {
  test::QmlPage page(*container, kSettingsPage, {480, 640});
  ASSERT_TRUE(page.isLoaded()) << page.warnings().join('\n').toStdString();
  const auto indicatorRect = [&](const char* name) {
    auto* control = page.find<QQuickItem>(name);
    auto* indicator = control ? control->property("indicator").value<QQuickItem*>() : nullptr;
    return indicator
               ? indicator->mapRectToScene(QRectF(0, 0, indicator->width(), indicator->height()))
               : QRectF();
  };
  const QRectF reference = indicatorRect("bypassLanTile");
  const QRectF perApp = indicatorRect("perAppProxySwitch");
  ASSERT_FALSE(reference.isNull());
  ASSERT_FALSE(perApp.isNull());
  EXPECT_NEAR(perApp.right(), reference.right(), 1);
  EXPECT_NEAR(perApp.width(), reference.width(), 1);
  page.close();
}

}  // namespace
}  // namespace velmorin
