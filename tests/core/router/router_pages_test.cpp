#include "core/router/router_pages.h"
#include "core/router/route_table.h"

#include <gtest/gtest.h>

namespace velmorin {
namespace {

// Every route of the table shows its own page: the page's QML is part of the build's resources,
// so the router never falls back to the placeholder.
TEST(RouterPages, EveryRouteReachesItsRealPage) {
  ASSERT_FALSE(routeTable().empty());
  for (const RouteDefinition& route : routeTable()) {
    SCOPED_TRACE(route.path.toStdString());
    EXPECT_NE(route.pageUrl, placeholderPageUrl);
    EXPECT_EQ(pageUrlOf(route).toStdString(), route.pageUrl.toStdString());
  }
}

}  // namespace
}  // namespace velmorin
