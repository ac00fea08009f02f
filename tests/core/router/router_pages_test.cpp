#include "core/router/router_pages.h"
#include "core/router/route_table.h"
#include "core/router/routes.h"

#include <QQmlComponent>
#include <QQmlEngine>

#include <gtest/gtest.h>

namespace velmorin {
namespace {

/// The page the router shows for the top of its stack.
const ShownPage* routerPagesTopPage(const Router& router, const RouterPages& pages) {
  const quint64 top = router.stack().back().key;
  if (pages.base.key == top) return &pages.base;
  for (const ShownPage& page : pages.overlays)
    if (page.key == top) return &page;
  return nullptr;
}

// Every route of the table, opened by its location, shows the QML page the table names, and that
// page compiles: a page missing from the build's resources would show the placeholder page, one
// that does not compile an empty view.
TEST(RouterPages, EveryRouteReachesItsRealPage) {
  QQmlEngine engine;
  engine.addImportPath(QStringLiteral("qrc:/"));
  ASSERT_FALSE(routeTable().empty());
  for (const RouteDefinition& route : routeTable()) {
    SCOPED_TRACE(route.path.toStdString());
    Router router({});
    router.go(route.path);
    ASSERT_TRUE(router.stack().back().match);
    EXPECT_EQ(router.stack().back().match->route, &route);
    const RouterPages pages = routerPages(router);
    const ShownPage* shown = routerPagesTopPage(router, pages);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->url.toStdString(), route.pageUrl.toStdString());
    EXPECT_NE(shown->url.toStdString(), placeholderPageUrl.toStdString());
    EXPECT_FALSE(shown->properties.contains(QStringLiteral("title")));  // a placeholder's

    QQmlComponent page(&engine, QUrl(shown->url));
    EXPECT_TRUE(page.isReady()) << page.errorString().toStdString();
  }
}

// The typed routes the code navigates with open the table's entry of their own name.
TEST(RouterPages, TypedRoutesOpenTheEntryOfTheirName) {
  const std::pair<QString, QString> typed[] = {
      {HomeRoute::name(), HomeRoute::location()},
      {QuickSettingsRoute::name(), QuickSettingsRoute::location()},
      {ProxiesRoute::name(), ProxiesRoute::location()},
      {ConfigOptionsRoute::name(), ConfigOptionsRoute{.section = "warp"}.location()},
      {SettingsRoute::name(), SettingsRoute::location()},
      {PerAppProxyRoute::name(), PerAppProxyRoute::location()},
      {VpnExceptionsRoute::name(), VpnExceptionsRoute::location()},
      {LogsOverviewRoute::name(), LogsOverviewRoute::location()},
      {AboutRoute::name(), AboutRoute::location()},
      {LoginRoute::name(), LoginRoute::location()},
      {ForgotPasswordRoute::name(), ForgotPasswordRoute::location()},
      {RegisterRoute::name(), RegisterRoute::location()},
      {ProfileRoute::name(), ProfileRoute::location()},
      {EmailVerifiedHandlerRoute::name(), EmailVerifiedHandlerRoute::location()},
      {IntroRoute::name(), IntroRoute::location()},
      {SupportChatRoute::name(), SupportChatRoute::location()},
  };
  for (const auto& [name, location] : typed) {
    SCOPED_TRACE(location.toStdString());
    const auto match = matchLocation(location);
    ASSERT_TRUE(match);
    EXPECT_EQ(match->route, findRoute(name));
    EXPECT_EQ(match->route->name, name);
  }
}

}  // namespace
}  // namespace velmorin
