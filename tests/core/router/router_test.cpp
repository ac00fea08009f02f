#include "core/localization/app_locale.h"
#include "core/localization/translations.h"
#include "core/preferences/preferences.h"
#include "core/router/router_pages.h"
#include "core/router/routes.h"

#include "router_test_support.h"

#include <QCoreApplication>

namespace velmorin {
namespace {

using namespace router_test;

// ---- locations and typed routes (every route's page: router_pages_test.cpp) ----

TEST(RouterTable, ConfigOptionsSectionRoundTripsThroughTheQuery) {
  EXPECT_EQ(ConfigOptionsRoute().location(), "/config-options");
  EXPECT_EQ(ConfigOptionsRoute{.section = "warp"}.location(), "/config-options?section=warp");
  for (const std::optional<QString>& section :
       {std::optional<QString>(), std::optional<QString>("warp"),
        std::optional<QString>("a b&c=d+é")}) {
    const ConfigOptionsRoute route{.section = section};
    const auto match = matchLocation(route.location());
    ASSERT_TRUE(match) << route.location().toStdString();
    EXPECT_EQ(ConfigOptionsRoute::fromMatch(*match), route) << route.location().toStdString();
  }
}

TEST(RouterTable, OnlyPlainLocationsOfTheTableMatch) {
  for (const char* location : {"/nowhere", "settings", "velmorinvpn://settings", "//settings",
                               "/settings#x", "", "/intro/extra"}) {
    EXPECT_FALSE(matchLocation(location)) << location;
  }
  EXPECT_TRUE(matchLocation("/settings/"));
}

// ---- navigation ----

TEST(RouterNavigation, GoReplacesAndChildRoutesBringTheirShellPageBelow) {
  Router router({});
  EXPECT_EQ(router.location(), "/");
  PerAppProxyRoute().go(router);
  ASSERT_EQ(router.stack().size(), 2u);
  EXPECT_EQ(router.stack()[0].location, "/settings");
  EXPECT_EQ(router.location(), "/settings/per-app-proxy");

  const RouterPages pages = routerPages(router);
  EXPECT_TRUE(pages.shellShown);
  EXPECT_EQ(pages.base.name, "Settings");
  ASSERT_EQ(pages.overlays.size(), 1u);
  EXPECT_EQ(pages.overlays[0].kind, PageKind::FullScreenDialog);

  IntroRoute().go(router);
  EXPECT_EQ(router.stack().size(), 1u);
  EXPECT_FALSE(routerPages(router).shellShown);
}

TEST(RouterNavigation, PushCompletesWhenThePageIsPoppedOrReplaced) {
  Router router({});
  SettingsRoute().go(router);
  bool popped = false;
  auto waitPop = [](QCoro::Task<> task, bool& done) -> QCoro::Task<> {
    co_await std::move(task);
    done = true;
  };
  auto first = waitPop(QuickSettingsRoute().push(router), popped);
  EXPECT_EQ(router.location(), "/quick-settings");
  EXPECT_EQ(routerPages(router).overlays.at(0).kind, PageKind::Sheet);
  EXPECT_FALSE(popped);
  router.pop();
  EXPECT_TRUE(popped);
  EXPECT_EQ(router.location(), "/settings");

  bool replaced = false;
  auto second = waitPop(VpnExceptionsRoute().push(router), replaced);
  HomeRoute().go(router);
  EXPECT_TRUE(replaced);
  router.pop();  // the last page stays
  EXPECT_EQ(router.location(), "/");
}

TEST(RouterNavigation, UnknownLocationsAndRedirectLoopsShowTheErrorPage) {
  Router router({});
  router.go("/nowhere");
  EXPECT_FALSE(router.stack().back().match);
  EXPECT_EQ(routerPages(router).base.url, routeErrorPageUrl);

  int calls = 0;
  Router looping({.redirect = [&calls](const QString& l) -> std::optional<QString> {
    ++calls;
    return l == "/a" ? QString("/b") : QString("/a");
  }});
  EXPECT_FALSE(looping.stack().back().match);
  EXPECT_EQ(calls, 6);  // the first evaluation and the limit of 5 redirects
}

TEST(RouterNavigation, PagesNotBuiltYetShowThePlaceholderWithTheirTitle) {
  // A route whose page is not part of the build.
  const RouteDefinition unbuilt{
      QStringLiteral("Unbuilt"),
      QStringLiteral("/unbuilt"),
      {},
      RoutePlacement::Shell,
      PageKind::Plain,
      QStringLiteral("qrc:/Velmorin/features/unbuilt/presentation/UnbuiltPage.qml")};
  EXPECT_EQ(pageUrlOf(unbuilt), placeholderPageUrl);
  EXPECT_EQ(pageUrlOf(*matchLocation("/auth/verified")->route),
            "qrc:/Velmorin/core/router/presentation/EmailVerifiedLinkPage.qml");
  Router router({});
  ProfileRoute().go(router);
  const ShownPage page = routerPages(router).base;
  EXPECT_EQ(page.url, "qrc:/Velmorin/features/auth/presentation/ProfilePage.qml");
  EXPECT_FALSE(page.properties.contains("title"));  // only a placeholder gets one

  // Shown to users, the title is the translated name of the destination the route belongs to.
  const auto german = buildTranslations(AppLocale::de);
  for (const auto& [route, title] : std::vector<std::pair<QString, QString>>{
           {HomeRoute::name(), "Startseite"},
           {RegisterRoute::name(), "Anmelden"},
           {ProfileRoute::name(), german->account().pageTitle()},
           {IntroRoute::name(), IntroRoute::name()}})
    EXPECT_EQ(placeholderTitle(*german, route), title) << route.toStdString();
}

// ---- the intro redirect ----

using RouterRedirect = RouterFixture;

TEST_F(RouterRedirect, FirstRunSendsEveryLocationToTheIntroUntilStartIsPressed) {
  Router& r = router();
  EXPECT_EQ(r.location(), "/intro");  // refreshed once the flag was read
  for (const char* location : {"/", "/settings", "/auth/verified", "/settings/per-app-proxy"}) {
    r.go(location);
    EXPECT_EQ(r.location(), "/intro") << location;
  }
  // The intro's Start button stores the flag; the router follows.
  ASSERT_TRUE(run(container->notifier(Preferences::introCompleted).update(true)));
  EXPECT_EQ(r.location(), "/");
  for (const char* location : {"/settings", "/auth/verified"}) {
    r.go(location);
    EXPECT_EQ(r.location(), location);
  }
}

TEST_F(RouterRedirect, IntroCompletedSendsTheIntroHome) {
  storeIntroCompleted(true);
  Router& r = router();
  EXPECT_EQ(r.location(), "/");
  IntroRoute().go(r);
  EXPECT_EQ(r.location(), "/");
  EXPECT_EQ(listenable().redirect("/intro?x=1"), QString("/"));
}

TEST_F(RouterRedirect, NoRedirectWhileTheFlagLoadsOrWhenItCannotBeRead) {
  Completer<std::shared_ptr<PreferenceStore>> storeLoaded;
  ProviderContainer c(overrides(
      sharedPreferencesProvider.overrideWith([storeLoaded](Ref) { return storeLoaded.future(); })));
  auto sub = c.listen(routerProvider, [](const std::shared_ptr<Router>&) {});
  Router& r = *c.read(routerProvider);
  ASSERT_TRUE(c.read(routerListenableProvider).isLoading());
  r.go("/settings");
  EXPECT_EQ(r.location(), "/settings");
  storeLoaded.complete(run(PreferenceStore::load(dir.path())));
  run(c.future(routerListenableProvider));
  EXPECT_EQ(r.location(), "/intro");

  // A store that cannot be loaded: the listenable holds the error and never redirects.
  Completer<std::shared_ptr<PreferenceStore>> storeFailed;
  ProviderContainer broken(overrides(
      sharedPreferencesProvider.overrideWith([storeFailed](Ref) { return storeFailed.future(); })));
  auto brokenSub = broken.listen(routerProvider, [](const std::shared_ptr<Router>&) {});
  storeFailed.completeError(PreferenceStoreError("cannot open"));
  EXPECT_THROW(run(broken.future(routerListenableProvider)), PreferenceStoreError);
  broken.read(routerProvider)->go("/settings");
  EXPECT_EQ(broken.read(routerProvider)->location(), "/settings");
}

// ---- the session check ----

using RouterSessionCheck = RouterFixture;

TEST_F(RouterSessionCheck, SignedOutUserSendsNothingOnTicksOrResumes) {
  router();
  clock.advance(std::chrono::seconds(900));
  Q_EMIT lifecycle->resumed();
  EXPECT_EQ(account->requests, 0);
}

TEST_F(RouterSessionCheck, AnswerUnauthorizedSignsOutAndRaisesTheNotice) {
  storeIntroCompleted(true);
  makeContainer(AppwriteUser{"u1", "a@b.c"});
  Router& r = router();
  run(container->future(currentUserProvider));

  clock.advance(std::chrono::seconds(299));
  EXPECT_EQ(account->requests, 0);  // no check at creation; the first comes after 300 s
  clock.advance(std::chrono::seconds(1));
  ASSERT_EQ(account->requests, 1);
  EXPECT_TRUE(listenable().isCheckingSession());
  account->failWith(401);
  QCoreApplication::processEvents();
  EXPECT_FALSE(listenable().isCheckingSession());
  EXPECT_EQ(currentUser().logouts, 1);
  EXPECT_EQ(container->read(authNoticeProvider), AuthNoticeType::sessionExpired);
  EXPECT_EQ(r.location(), "/");

  clock.advance(std::chrono::seconds(300));  // signed out now: nothing more is asked
  EXPECT_EQ(account->requests, 1);
}

TEST_F(RouterSessionCheck, OtherFailuresKeepTheUser) {
  makeContainer(AppwriteUser{"u1", "a@b.c"});
  router();
  run(container->future(currentUserProvider));
  for (int code : {500, 0, 403}) {
    Q_EMIT lifecycle->resumed();
    account->failWith(code);
    QCoreApplication::processEvents();
  }
  Q_EMIT lifecycle->resumed();
  account->succeed();
  QCoreApplication::processEvents();
  EXPECT_EQ(account->requests, 4);
  EXPECT_EQ(currentUser().logouts, 0);
  EXPECT_EQ(container->read(authNoticeProvider), AuthNoticeType::none);
}

TEST_F(RouterSessionCheck, ResumesDuringOneSlowRequestSendOneRequest) {
  makeContainer(AppwriteUser{"u1", "a@b.c"});
  router();
  run(container->future(currentUserProvider));
  Q_EMIT lifecycle->resumed();
  Q_EMIT lifecycle->resumed();
  clock.advance(std::chrono::seconds(300));  // a tick while it waits, too
  EXPECT_EQ(account->requests, 1);
  account->succeed();
  QCoreApplication::processEvents();
  Q_EMIT lifecycle->resumed();
  EXPECT_EQ(account->requests, 2);
}

TEST_F(RouterSessionCheck, ReleasingTheRouterStopsTheTimerAndTheObserver) {
  makeContainer(AppwriteUser{"u1", "a@b.c"});
  {
    auto sub = container->listen(routerProvider, [](const std::shared_ptr<Router>&) {});
    run(container->future(routerListenableProvider));
    run(container->future(currentUserProvider));
  }
  QCoreApplication::sendPostedEvents();
  container->flushDisposals();
  EXPECT_FALSE(container->exists(routerListenableProvider));
  clock.advance(std::chrono::seconds(600));
  Q_EMIT lifecycle->resumed();
  EXPECT_EQ(account->requests, 0);
}

}  // namespace
}  // namespace velmorin
