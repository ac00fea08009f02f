#include "features/desktop/data/system_tray_platform.h"

#include "core/localization/translations.h"
#include "desktop_test_support.h"
#include "features/desktop/notifier/system_tray_notifier.h"
#include "support/wait.h"

#include <QApplication>
#include <QMenu>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

namespace velmorin::desktop_test {
namespace {

// The tray notifier on the real tray adapter (a QSystemTrayIcon with a QMenu); window and
// connection are fakes.
class DesktopTrayAdapter : public DesktopFixture {
 protected:
  std::shared_ptr<SystemTrayPlatform> trayPlatform() override { return adapter; }

  /// The adapter's menu holding an action with `label`, the last one made.
  static QMenu* menuWith(const QString& label, QAction** found) {
    QMenu* menu = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      auto* candidate = qobject_cast<QMenu*>(widget);
      if (!candidate) continue;
      for (QAction* action : candidate->actions()) {
        if (action->text() != label) continue;
        menu = candidate;
        *found = action;
      }
    }
    return menu;
  }

  std::shared_ptr<SystemTrayPlatform> adapter = makeQtSystemTray();
};

// Quit clicked in the tray menu removes the tray, and with it the menu, while that menu is still
// delivering the click: the menu has to outlive the delivery (the sanitizer build reports the use
// after free otherwise) and goes once the event loop has control again.
TEST_F(DesktopTrayAdapter, QuitClickedInTheMenuEndsWindowAndTraySafely) {
  run(container->future(systemTrayNotifierProvider));
  const QString quitLabel = container->read(translationsProvider)->tray().quit();
  QAction* quit = nullptr;
  QPointer<QMenu> menu = menuWith(quitLabel, &quit);
  ASSERT_TRUE(menu);
  menu->popup(QPoint(0, 0));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(menu.data()));

  QTest::mouseClick(menu.data(), Qt::LeftButton, {}, menu->actionGeometry(quit).center());
  ASSERT_TRUE(test::waitUntil([&] { return window->calls.contains("destroy"); }));
  EXPECT_EQ(connection->disconnects, 1);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(menu.isNull());
}

// A menu rebuilt from inside one of its own actions (a mode chosen, the language changed) keeps
// the clicked menu until the click was delivered.
TEST_F(DesktopTrayAdapter, MenuReplacedFromItsOwnActionGoesAfterTheClick) {
  auto real = makeQtSystemTray();
  std::vector<TrayMenuItem> items;
  items.push_back(TrayMenuItem{});
  items[0].kind = TrayMenuItem::Kind::normal;
  items[0].label = QStringLiteral("Rebuild");
  SystemTrayPlatform* platform = real.get();
  bool clicked = false;
  items[0].onClick = [platform, &clicked, items] {
    clicked = true;
    platform->setContextMenu(items);  // the click's own menu is replaced here
  };
  real->setContextMenu(items);
  QAction* rebuild = nullptr;
  QPointer<QMenu> menu = menuWith(QStringLiteral("Rebuild"), &rebuild);
  ASSERT_TRUE(menu);
  menu->popup(QPoint(0, 0));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(menu.data()));
  QTest::mouseClick(menu.data(), Qt::LeftButton, {}, menu->actionGeometry(rebuild).center());
  EXPECT_TRUE(clicked);
  EXPECT_FALSE(menu.isNull());  // still alive right after the delivery
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(menu.isNull());
  real->destroy();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace
}  // namespace velmorin::desktop_test
