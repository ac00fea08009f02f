#include "core/async/fire_and_forget.h"
#include "core/auth/device_sessions.h"
#include "core/router/root_navigator_key.h"
#include "core/router/routes.h"
#include "support/qml_page.h"

#include "features/subscription/notifier/user_subscription.h"

#include "router_test_support.h"
#include "support/wait.h"

#include <QColor>
#include <QPointer>
#include <QQmlContext>
#include <QQmlExpression>
#include <QQuickItem>
#include <QSet>
#include <QTest>

namespace velmorin {
namespace {

using namespace router_test;

// The profile's data: no sessions, no subscription, no plans.
class NoSessions : public UserSessions {
 public:
  QCoro::Task<QList<AppwriteSession>> build() override { co_return QList<AppwriteSession>{}; }
};
class NoSubscription : public UserSubscription {
 public:
  QCoro::Task<std::optional<SubscriptionRecord>> build() override { co_return std::nullopt; }
};
QCoro::Task<QList<Plan>> noPlans(Ref) { co_return QList<Plan>{}; }

class RouterView : public RouterFixture {
 protected:
  void SetUp() override {
    RouterFixture::SetUp();
    storeIntroCompleted(true);
    makeContainer(
        AppwriteUser{"u1", "a@b.c"},
        {userSessionsProvider.overrideWith([] { return std::make_shared<NoSessions>(); }),
         userSubscriptionProvider.overrideWith([] { return std::make_shared<NoSubscription>(); }),
         availablePlansProvider.overrideWith(noPlans)});
    router();
    page = std::make_unique<test::QmlPage>(*container,
                                           "qrc:/Velmorin/core/router/presentation/RouterView.qml");
    ASSERT_TRUE(page->isLoaded()) << page->warnings().join('\n').toStdString();
  }
  void TearDown() override {
    if (page) {
      page->close();
      EXPECT_TRUE(page->warnings().isEmpty()) << page->warnings().join('\n').toStdString();
    }
    page.reset();
    RouterFixture::TearDown();
  }

  /// The text of the label `name` on the page shown in the body.
  QString bodyText(const QString& name) {
    auto* body = page->find("routerBody");
    auto* current = body ? body->property("currentItem").value<QQuickItem*>() : nullptr;
    auto* label = current ? current->findChild<QObject*>(name) : nullptr;
    return label ? label->property("text").toString() : QString();
  }
  void settle() { test::drainEvents(); }

  std::unique_ptr<test::QmlPage> page;
};

TEST_F(RouterView, ShowsTheBodyAndThePagesAboveTheShell) {
  auto* body = page->find("routerBody");
  auto* home = body ? body->property("currentItem").value<QQuickItem*>() : nullptr;
  ASSERT_TRUE(home);
  EXPECT_EQ(home->objectName(), "homePage");
  EXPECT_TRUE(rootNavigatorKey.currentContext());

  PerAppProxyRoute().go(router());
  settle();
  EXPECT_TRUE(page->find("settingsOverviewPage"));  // the shell page below the dialog
  auto* dialog = page->find("routerOverlay_Per-app Proxy");
  ASSERT_TRUE(dialog);
  EXPECT_TRUE(dialog->property("visible").toBool());
  EXPECT_EQ(dialog->property("height").toReal(), page->window()->height());

  // Closing the dialog pops its page.
  QMetaObject::invokeMethod(dialog, "close");
  settle();
  EXPECT_EQ(router().location(), "/settings");
  EXPECT_FALSE(page->find("routerOverlay_Per-app Proxy"));

  router().go("/nowhere");
  settle();
  EXPECT_FALSE(bodyText("routeError").isEmpty());
}

/// What `expression` gives on `item`, in the scope of the file that made it.
QVariant evaluate(QObject* item, const char* expression) {
  QQmlExpression e(qmlContext(item), item, QString::fromLatin1(expression));
  return e.evaluate();
}

// A page pushed inside the shell keeps the one below alive with what it holds (the sign-in page
// under the recovery page keeps the typed address); going elsewhere replaces both.
TEST_F(RouterView, APagePushedInsideTheShellKeepsThePageBelow) {
  auto* body = page->find("routerBody");
  ASSERT_TRUE(body);
  const auto current = [&] { return body->property("currentItem").value<QQuickItem*>(); };
  QPointer<QQuickItem> home = current();
  ASSERT_TRUE(home);
  ASSERT_EQ(home->objectName(), "homePage");

  fireAndForget(router().push(AboutRoute().location()));
  ASSERT_TRUE(test::waitUntil([&] { return current() && current()->objectName() == "aboutPage"; }));
  EXPECT_EQ(body->property("depth").toInt(), 2);
  router().pop();
  ASSERT_TRUE(test::waitUntil([&] { return body->property("depth").toInt() == 1; }));
  EXPECT_TRUE(home);
  EXPECT_EQ(current(), home.data());

  fireAndForget(router().push(AboutRoute().location()));
  LogsOverviewRoute().go(router());
  ASSERT_TRUE(
      test::waitUntil([&] { return current() && current()->objectName() == "logsOverviewPage"; }));
  EXPECT_EQ(body->property("depth").toInt(), 1);
}

TEST_F(RouterView, PagesMadeAfterAThemeSwitchDrawTheirTextInTheNewTheme) {
  auto* body = page->find<QQuickItem>("routerBody");
  ASSERT_TRUE(body);
  for (const char* mode : {"light", "dark", "light"}) {
    SCOPED_TRACE(mode);
    SettingsRoute().go(router());
    settle();
    evaluate(body, (QByteArray("Theme.setMode('") + mode + "')").constData());
    // The home page the view makes after the switch: its text colour is the new theme's.
    HomeRoute().go(router());
    settle();
    auto* home = body->property("currentItem").value<QQuickItem*>();
    ASSERT_TRUE(home);
    ASSERT_EQ(home->objectName(), "homePage");
    const QColor expected = evaluate(body, "Theme.materialForeground").value<QColor>();
    ASSERT_TRUE(expected.isValid());
    EXPECT_EQ(evaluate(home, "Material.foreground").value<QColor>().name().toStdString(),
              expected.name().toStdString());
  }
}

TEST_F(RouterView, ASheetKeepsTheKeyboardInsideAndClosesOnEscape) {
  QuickSettingsRoute().go(router());
  settle();
  auto* sheet = page->find<QObject>("routerOverlay_Quick Settings");
  ASSERT_TRUE(sheet);
  auto* content = sheet->property("contentItem").value<QQuickItem*>();
  ASSERT_TRUE(content);
  QQuickWindow* window = page->window();
  const auto focusInside = [&] {
    for (QQuickItem* i = window->activeFocusItem(); i; i = i->parentItem())
      if (i == content) return true;
    return false;
  };
  ASSERT_TRUE(test::waitUntil(focusInside));
  QSet<QQuickItem*> reached;
  for (int i = 0; i < 12; ++i) {
    QTest::keyClick(window, i % 3 == 2 ? Qt::Key_Backtab : Qt::Key_Tab);
    EXPECT_TRUE(focusInside()) << i << " " << window->activeFocusItem();
    reached.insert(window->activeFocusItem());
  }
  EXPECT_GE(reached.size(), 2);  // the sheet's controls, not one stuck item

  QTest::keyClick(window, Qt::Key_Escape);
  settle();
  EXPECT_FALSE(page->find("routerOverlay_Quick Settings"));
  EXPECT_EQ(router().location(), "/");
}

TEST_F(RouterView, EmailVerifiedLinkReloadsTheUserAndOpensTheProfile) {
  bool reloaded = false;
  auto sub =
      container->listen(currentUserProvider, [&](const AsyncValue<std::optional<AppwriteUser>>& v) {
        if (v.isLoading()) reloaded = true;
      });
  router().go("/auth/verified");
  EXPECT_EQ(router().location(), "/auth/verified");
  settle();
  settle();
  EXPECT_TRUE(reloaded);
  EXPECT_EQ(router().location(), "/profile");
  auto* body = page->find("routerBody");
  auto* profile = body ? body->property("currentItem").value<QQuickItem*>() : nullptr;
  ASSERT_TRUE(profile);
  EXPECT_EQ(profile->objectName(), "profilePage");
  EXPECT_EQ(bodyText("profileName"), "User");  // the user has no name
}

}  // namespace
}  // namespace velmorin
