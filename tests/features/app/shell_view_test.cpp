#include "core/auth/auth_notice.h"
#include "core/localization/current_translations.h"
#include "core/router/routes.h"
#include "core/widget/view_context.h"
#include "features/app/presentation/root_scaffold_view_model.h"
#include "features/connection/notifier/connection_notifier.h"
#include "support/qml_page.h"

#include "shell_test_support.h"
#include "support/wait.h"

#include <QQmlContext>
#include <QQmlProperty>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

#include <functional>

namespace velmorin {
namespace {

using namespace shell_test;

const QString kAppPage = QStringLiteral("qrc:/Velmorin/features/app/presentation/App.qml");

class ShellView : public ShellFixture {
 protected:
  void TearDown() override {
    closePage();
    CurrentTranslations::instance().setRoot(buildTranslations(AppLocale::en));
    ShellFixture::TearDown();
  }

  void open(QSize size) {
    closePage();
    page = std::make_unique<test::QmlPage>(*container, kAppPage, size);
    ASSERT_TRUE(page->isLoaded()) << page->warnings().join('\n').toStdString();
    settle();
  }
  void closePage() {
    if (!page) return;
    page->close();
    EXPECT_TRUE(page->warnings().isEmpty()) << page->warnings().join('\n').toStdString();
    page.reset();
  }
  void resize(int width) {
    page->window()->resize(width, 700);
    settle();
  }
  static void settle() { test::drainEvents(); }

  RootScaffoldViewModel* shell() const {
    return page->find<RootScaffoldViewModel>("rootScaffoldViewModel");
  }
  /// The item named `name`, also among the items made by repeaters (which have no QObject
  /// parent) and in the drawer.
  QQuickItem* item(const QString& name) const {
    return findItem(page->window()->contentItem(), name);
  }
  static QQuickItem* findItem(QQuickItem* root, const QString& name) {
    if (root->objectName() == name) return root;
    for (QQuickItem* child : root->childItems()) {
      if (QQuickItem* found = findItem(child, name)) return found;
    }
    return nullptr;
  }
  bool click(const QString& name) {
    QQuickItem* target = item(name);
    if (!target) return false;
    const QPointF centre = target->mapToScene({target->width() / 2, target->height() / 2});
    QTest::mouseClick(page->window(), Qt::LeftButton, {}, centre.toPoint());
    return true;
  }
  QObject* drawer() const { return page->find("shellDrawer"); }
  bool drawerShown() const { return drawer()->property("visible").toBool(); }
  QVariantMap destination(int index) const { return shell()->destinations().at(index).toMap(); }
  /// Whether the session-expired dot shows on the rail's Account destination.
  bool railDot() const {
    auto* dot = findItem(item("railDestination_1"), "sessionExpiredDot");
    return dot && dot->isVisible();
  }
  QQuickItem* focused() const { return page->window()->activeFocusItem(); }
  void press(Qt::Key key) {
    QTest::keyClick(page->window(), key);
    settle();
  }
  /// Waits until the drawer has finished moving.
  void waitForDrawer(bool open) {
    EXPECT_TRUE(test::waitUntil(
        [&] { return drawer()->property("position").toReal() == (open ? 1.0 : 0.0); }));
  }

  std::unique_ptr<test::QmlPage> page;
};

TEST_F(ShellView, TheWindowWidthChoosesDrawerCollapsedOrExtendedRail) {
  open({599, 700});
  struct Case {
    int width;
    QString layout;
    double drawerWidth;
    double railWidth;
    bool stats;
  };
  for (const Case& c :
       {Case{599, "drawer", 304, 0, false}, Case{400, "drawer", 304, 0, false},
        Case{300, "drawer", 264, 0, false}, Case{600, "collapsedRail", 304, 72, false},
        Case{839, "collapsedRail", 304, 72, false}, Case{840, "extendedRail", 304, 256, true}}) {
    resize(c.width);
    SCOPED_TRACE(c.width);
    EXPECT_EQ(shell()->layout(), c.layout);
    EXPECT_EQ(item("railScope")->isVisible(), c.railWidth > 0);
    if (c.railWidth > 0) EXPECT_EQ(item("railScope")->width(), c.railWidth);
    EXPECT_EQ(drawer()->property("width").toReal(), c.drawerWidth);
    EXPECT_EQ(drawer()->property("interactive").toBool(), c.layout == "drawer");
    EXPECT_EQ(rootScaffoldKey().currentContext()->hasDrawer(), c.layout == "drawer");
    auto* stats = item("sideBarStatsOverview");
    EXPECT_EQ(stats != nullptr && stats->isVisible(), c.stats);
  }
  EXPECT_EQ(page->window()->title(), "VelmorinVPN");
}

TEST_F(ShellView, AfterASessionExpiryAccountReadsSignInWithTheDotUntilSelected) {
  container->notifier(authNoticeProvider).markSessionExpired();
  open({900, 700});
  EXPECT_EQ(destination(1)["label"], "Sign in");
  EXPECT_TRUE(railDot());
  EXPECT_EQ(item("railDestination_1")->property("text"), "Sign in");

  ASSERT_TRUE(click("railDestination_1"));
  settle();
  EXPECT_EQ(router().location(), "/login");
  EXPECT_EQ(shell()->selectedIndex(), 1);
  EXPECT_FALSE(railDot());
  EXPECT_EQ(container->read(authNoticeProvider), AuthNoticeType::none);
}

TEST_F(ShellView, SignedInAccountReadsProfileAndOpensIt) {
  makeShellContainer(AppwriteUser{"u1", "a@b.c"});
  container->notifier(authNoticeProvider).markSessionExpired();
  open({900, 700});
  EXPECT_EQ(destination(1)["label"], "Profile");
  EXPECT_FALSE(railDot()) << "the dot shows only while signed out";
  ASSERT_TRUE(click("railDestination_1"));
  settle();
  EXPECT_EQ(router().location(), "/profile");
}

TEST_F(ShellView, TheLocationSelectsItsDestination) {
  open({900, 700});
  for (const auto& [location, index] : std::vector<std::pair<QString, int>>{
           {"/settings", 2}, {"/proxies", 0}, {"/forgot-password", 0}, {"/logs", 3}}) {
    router().go(location);
    settle();
    EXPECT_EQ(shell()->selectedIndex(), index) << location.toStdString();
    EXPECT_TRUE(item("railDestination_" + QString::number(index))->property("current").toBool());
  }
}

TEST_F(ShellView, SelectingInTheOpenDrawerClosesItBeforeNavigating) {
  open({500, 700});
  rootScaffoldKey().currentContext()->openDrawer();
  waitForDrawer(true);
  ASSERT_TRUE(drawerShown());

  QString locationWhenClosing;
  QObject::connect(shell(), &RootScaffoldViewModel::closeDrawerRequested,
                   [&] { locationWhenClosing = router().location(); });
  ASSERT_TRUE(click("drawerDestination_3"));
  settle();
  EXPECT_EQ(locationWhenClosing, "/");
  EXPECT_EQ(router().location(), "/logs");
  waitForDrawer(false);
  EXPECT_FALSE(drawerShown());
}

TEST_F(ShellView, LeftFromTheBodyOpensTheDrawerInANarrowWindow) {
  open({500, 700});
  auto* drawerButton = item("drawerButton");
  ASSERT_TRUE(drawerButton && drawerButton->isVisible());
  drawerButton->forceActiveFocus(Qt::TabFocusReason);
  press(Qt::Key_Left);
  waitForDrawer(true);
  EXPECT_TRUE(drawerShown());
}

TEST_F(ShellView, LeftAndRightMoveBetweenRailAndBodyInAWideWindow) {
  router().go("/settings");
  open({900, 700});
  item("bodyScope")->forceActiveFocus();
  press(Qt::Key_Left);
  EXPECT_EQ(focused(), item("railDestination_2")) << "the selected destination takes the focus";
  EXPECT_FALSE(drawerShown());

  press(Qt::Key_Right);
  ASSERT_TRUE(focused());
  EXPECT_TRUE(item("bodyScope")->isAncestorOf(focused()) || focused() == item("bodyScope"));

  // The Select key activates the focused control.
  item("railDestination_3")->forceActiveFocus(Qt::TabFocusReason);
  press(Qt::Key_Select);
  EXPECT_EQ(router().location(), "/logs");
}

/// Whether a tool tip reading `text` shows (tool tips live in the window's overlay).
bool toolTipShows(QQuickItem* root, const QString& text, bool inOverlay = false) {
  inOverlay = inOverlay || QByteArray(root->metaObject()->className()).startsWith("QQuickOverlay");
  if (inOverlay && root->isVisible() && root->property("text").toString() == text) return true;
  for (QQuickItem* child : root->childItems()) {
    if (toolTipShows(child, text, inOverlay)) return true;
  }
  return false;
}

TEST_F(ShellView, ARailToolTipEndsWhenItsDestinationLosesTheFocusOrTheRail) {
  open({700, 700});
  const QString label = destination(2)["label"].toString();
  const auto shows = [&] { return toolTipShows(page->window()->contentItem(), label); };
  struct Case {
    const char* name;
    std::function<void()> away;
  };
  const Case cases[] = {
      {"the focus moves to the body", [&] { press(Qt::Key_Right); }},
      {"the layout changes to the drawer", [&] { resize(599); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    resize(700);
    item("railDestination_2")->forceActiveFocus(Qt::TabFocusReason);
    ASSERT_TRUE(test::waitUntil(shows));
    c.away();
    EXPECT_TRUE(test::waitUntil([&] { return !shows(); }));
    // Back in the rail layout with the focus elsewhere: the tool tip stays away.
    resize(700);
    item("bodyScope")->forceActiveFocus();
    settle();
    QQuickItem* railItem = item("railDestination_2");
    const QQmlProperty wanted(railItem, QStringLiteral("ToolTip.visible"), qmlContext(railItem));
    ASSERT_TRUE(wanted.isValid());
    EXPECT_FALSE(wanted.read().toBool());
    EXPECT_FALSE(shows());
  }
}

TEST_F(ShellView, ArabicMirrorsTheShell) {
  storeLocale("ar");
  makeShellContainer(std::nullopt);
  open({900, 700});
  const double railX = item("railScope")->mapToScene({0, 0}).x();
  EXPECT_GT(railX, 450) << "the rail stands on the right";
  resize(500);
  EXPECT_EQ(drawer()->property("edge").toInt(), int(Qt::RightEdge));
  closePage();

  // Back to English: left to right again.
  storeLocale("en");
  makeShellContainer(std::nullopt);
  open({900, 700});
  EXPECT_EQ(item("railScope")->mapToScene({0, 0}).x(), 0);
}

TEST_F(ShellView, WrappersLiveWithTheAppOutermostFirst) {
  QStringList events;
  struct Probe : QObject {
    Probe(QString name, QStringList& events) : name(std::move(name)), events(events) {
      events << "make " + this->name;
    }
    ~Probe() override { events << "end " + name; }
    QString name;
    QStringList& events;
  };
  AppWrappers wrappers;
  QQuickWindow* seenWindow = nullptr;
  for (const QString name : {"Window", "Tray", "Shortcut", "Connection"}) {
    wrappers.outermostFirst.push_back(
        {name, [name, &events, &seenWindow](const AppWrapperHost& host) {
           seenWindow = host.window;
           return std::make_unique<Probe>(name, events);
         }});
  }
  wrappers.outermostFirst.push_back({"Colour", [&events](const AppWrapperHost&) {
                                       events << "make Colour (nothing)";
                                       return std::unique_ptr<QObject>();
                                     }});
  makeShellContainer(std::nullopt, {appWrappersProvider.overrideWithValue(wrappers)});
  open({900, 700});
  EXPECT_EQ(seenWindow, page->window());
  closePage();
  EXPECT_EQ(events, (QStringList{"make Window", "make Tray", "make Shortcut", "make Connection",
                                 "make Colour (nothing)", "end Connection", "end Shortcut",
                                 "end Tray", "end Window"}));
}

}  // namespace
}  // namespace velmorin
