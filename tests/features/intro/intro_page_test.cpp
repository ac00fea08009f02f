#include "core/localization/current_translations.h"
#include "core/localization/translations.h"
#include "core/preferences/preferences.h"
#include "core/router/router_test_support.h"
#include "servers/local_http_server.h"
#include "support/fake_clock.h"
#include "support/qml_page.h"

#include "intro_test_support.h"
#include "support/wait.h"

#include <QAccessible>
#include <QQuickItem>
#include <QTest>

namespace velmorin {
namespace {

using namespace intro_test;

// A first run: the router sends every location to "/intro", where the RouterView shows the page.
class IntroPage : public router_test::RouterFixture, public IntroWorld {
 protected:
  void SetUp() override {
    RouterFixture::SetUp();
    timeZoneCountry = "RU";
    const QString folder = dir.path();
    auto all = overrides(sharedPreferencesProvider.overrideWith(
        [folder](Ref) { return loadSharedPreferences(folder); }));
    for (Override& o : introOverrides()) all.push_back(std::move(o));
    container = std::make_unique<ProviderContainer>(std::move(all));
    following_ = followTranslations(*container);
    router();
    page = std::make_unique<test::QmlPage>(*container,
                                           "qrc:/Velmorin/core/router/presentation/RouterView.qml");
    ASSERT_TRUE(page->isLoaded()) << page->warnings().join('\n').toStdString();
  }
  void TearDown() override {
    page->close();
    EXPECT_TRUE(page->warnings().isEmpty()) << page->warnings().join('\n').toStdString();
    page.reset();
    following_ = {};
    CurrentTranslations::instance().setRoot(Translations::build());
    RouterFixture::TearDown();
  }

  QQuickItem* shownPage() {
    auto* body = page->find("routerBody");
    return body ? body->property("currentItem").value<QQuickItem*>() : nullptr;
  }
  bool autoSelectionFinished() {
    return find("IntroPage", LogSeverity::Debug, "Auto Region selection finished!") != nullptr;
  }

  std::unique_ptr<test::QmlPage> page;
  ProviderSubscription following_;
};

TEST_F(IntroPage, ChoosesByTheTimeZoneAndStartLeavesForHome) {
  EXPECT_EQ(router().location(), "/intro");
  ASSERT_TRUE(shownPage());
  EXPECT_EQ(shownPage()->objectName(), "introPage");

  ASSERT_TRUE(test::waitUntil([&] { return autoSelectionFinished(); }));
  EXPECT_EQ(container->read(ConfigOptions::region), Region::ru);
  EXPECT_EQ(page->find("regionTileSubtitle")->property("text").toString(), "Россия (ru)");
  EXPECT_EQ(page->find("localeTileSubtitle")->property("text").toString(), "Русский");

  auto* start = page->find<QQuickItem>("introStartButton");
  ASSERT_TRUE(start);
  EXPECT_EQ(start->property("text").toString(), "Начать");
  EXPECT_TRUE(start->isEnabled());
  // At once: disabled and busy, so that a second press does nothing. A quick store may finish the
  // start, and the page leave, before the click returns: what the button and the indicator showed
  // in between is recorded.
  auto* progress = page->find<QQuickItem>("introStartProgress");
  ASSERT_TRUE(progress);
  bool disabled = false;
  bool busy = false;
  const QMetaObject::Connection watchButton =
      QObject::connect(start, &QQuickItem::enabledChanged, start,
                       [&] { disabled = disabled || !start->isEnabled(); });
  const QMetaObject::Connection watchProgress =
      QObject::connect(progress, &QQuickItem::visibleChanged, progress,
                       [&] { busy = busy || progress->isVisible(); });
  const bool clicked = page->click("introStartButton");
  QObject::disconnect(watchButton);
  QObject::disconnect(watchProgress);
  ASSERT_TRUE(clicked);
  EXPECT_TRUE(disabled);
  EXPECT_TRUE(busy);

  ASSERT_TRUE(test::waitUntil([&] { return router().location() == "/"; }));
  EXPECT_TRUE(container->read(Preferences::introCompleted));
  EXPECT_TRUE(load()->getBool("intro_completed").value_or(false));
  ASSERT_TRUE(
      test::waitUntil([&] { return shownPage() && shownPage()->objectName() != "introPage"; }));
}

TEST_F(IntroPage, EveryControlHasAnAccessibleNameAndIsReachedByTab) {
  ASSERT_TRUE(test::waitUntil([&] { return autoSelectionFinished(); }));
  const QStringList controls{"localePrefTile", "regionPrefTile", "introStartButton"};
  QAccessible::setActive(true);
  for (const QString& name : controls) {
    auto* item = page->find<QQuickItem>(name);
    ASSERT_TRUE(item) << name.toStdString();
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(item);
    ASSERT_TRUE(accessible) << name.toStdString();
    EXPECT_FALSE(accessible->text(QAccessible::Name).isEmpty()) << name.toStdString();
  }

  page->window()->requestActivate();
  ASSERT_TRUE(QTest::qWaitForWindowActive(page->window()));
  QStringList reached;
  for (int i = 0; i < 8; ++i) {
    QTest::keyClick(page->window(), Qt::Key_Tab);
    for (QQuickItem* item = page->window()->activeFocusItem(); item; item = item->parentItem()) {
      if (controls.contains(item->objectName()) && !reached.contains(item->objectName())) {
        reached << item->objectName();
        break;
      }
    }
  }
  EXPECT_EQ(reached, controls);

  // The keyboard focus shows a ring around Start; Return on the focused button starts.
  auto* ring = page->find<QQuickItem>("filledButtonFocusRing");
  ASSERT_TRUE(ring);
  EXPECT_FALSE(ring->isVisible());
  page->find<QQuickItem>("introStartButton")->forceActiveFocus(Qt::TabFocusReason);
  EXPECT_TRUE(ring->isVisible());
  QTest::keyClick(page->window(), Qt::Key_Return);
  ASSERT_TRUE(test::waitUntil([&] { return router().location() == "/"; }));
}

// The page alone over a store that refuses every change.
class IntroStart : public prefs_test::PrefsFixture, public IntroWorld {};

TEST_F(IntroStart, AStartTheStoreRefusesEnablesTheButtonAgain) {
  loadBlocked();
  const QString blocked = dir.filePath(QStringLiteral("blocked"));
  testing::LocalHttpServer geo([](const auto&) {
    return testing::LocalHttpServer::Reply{404, ""};
  });
  geoIpUrl = geo.url("/geoip/");
  FakeClock clock;
  auto all = introOverrides();
  all.push_back(clockProvider.overrideWithValue(&clock));
  all.push_back(sharedPreferencesProvider.overrideWith(
      [blocked](Ref) { return loadSharedPreferences(blocked); }));
  ProviderContainer container(std::move(all));
  run(container.future(sharedPreferencesProvider));

  test::QmlPage page(container, "qrc:/Velmorin/features/intro/presentation/IntroPage.qml");
  ASSERT_TRUE(page.isLoaded()) << page.warnings().join('\n').toStdString();
  ASSERT_TRUE(test::waitUntil(
      [&] { return find("IntroPage", LogSeverity::Debug, "Auto Region selection finished!"); }));
  auto* start = page.find<QQuickItem>("introStartButton");
  // The refusal may come back before the click returns; that Start disables the button at once
  // is shown by the test of the whole page.
  ASSERT_TRUE(page.click("introStartButton"));
  EXPECT_TRUE(test::waitUntil([&] { return start->isEnabled(); }));
  EXPECT_FALSE(container.read(Preferences::introCompleted));
  page.close();
  EXPECT_TRUE(page.warnings().isEmpty()) << page.warnings().join('\n').toStdString();
}

}  // namespace
}  // namespace velmorin
