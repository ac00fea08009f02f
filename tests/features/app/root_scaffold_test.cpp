#include "features/app/root_scaffold.h"

#include "core/auth/auth_notice.h"
#include "core/router/routes.h"

#include "shell_test_support.h"

#include <stdexcept>

namespace velmorin {
namespace {

using namespace shell_test;

TEST(ShellLayoutRules, TheWindowWidthChoosesDrawerOrRail) {
  struct Case {
    double width;
    ShellLayout layout;
    double drawer;
  };
  // A 599-wide window still gets the clamped drawer of 304, not 0.88 x 599.
  for (const Case& c :
       {Case{599, ShellLayout::drawer, 304}, Case{400, ShellLayout::drawer, 304},
        Case{300, ShellLayout::drawer, 264}, Case{0.5, ShellLayout::drawer, 1},
        Case{600, ShellLayout::collapsedRail, 304}, Case{839, ShellLayout::collapsedRail, 304},
        Case{840, ShellLayout::extendedRail, 304}}) {
    EXPECT_EQ(RootScaffold::layoutFor(c.width), c.layout) << c.width;
    EXPECT_EQ(RootScaffold::canShowDrawer(c.width), c.layout == ShellLayout::drawer) << c.width;
    EXPECT_DOUBLE_EQ(RootScaffold::drawerWidth(c.width), c.drawer) << c.width;
  }
}

TEST(ShellLayoutRules, EachLocationBelongsToOneDestination) {
  const std::vector<std::pair<QString, int>> cases{{"/", 0},
                                                   {"/login", 1},
                                                   {"/register", 1},
                                                   {"/profile", 1},
                                                   {"/settings", 2},
                                                   {"/settings/per-app-proxy", 2},
                                                   {"/logs", 3},
                                                   {"/about", 4},
                                                   {"/proxies", 0},
                                                   {"/config-options?section=warp", 0},
                                                   {"/forgot-password", 0},
                                                   {"/app/auth/verified", 0}};
  for (const auto& [location, index] : cases) {
    EXPECT_EQ(getCurrentIndex(location), index) << location.toStdString();
  }
}

class ShellSwitchTab : public ShellFixture {};

TEST_F(ShellSwitchTab, AccountWhileSignedOutClearsTheNoticeAndOpensSignIn) {
  container->notifier(authNoticeProvider).markSessionExpired();
  switchTab(1, *container);
  EXPECT_EQ(router().location(), "/login");
  EXPECT_EQ(container->read(authNoticeProvider), AuthNoticeType::none);

  // Other destinations leave the notice alone.
  container->notifier(authNoticeProvider).markSessionExpired();
  for (const auto& [index, location] : std::vector<std::pair<int, QString>>{
           {0, "/"}, {2, "/settings"}, {3, "/logs"}, {4, "/about"}}) {
    switchTab(index, *container);
    EXPECT_EQ(router().location(), location);
  }
  EXPECT_EQ(container->read(authNoticeProvider), AuthNoticeType::sessionExpired);
  EXPECT_THROW(switchTab(5, *container), std::out_of_range);
  EXPECT_THROW(switchTab(-1, *container), std::out_of_range);
}

TEST_F(ShellSwitchTab, AccountWhileSignedInOpensTheProfile) {
  makeShellContainer(AppwriteUser{"u1", "a@b.c"});
  container->notifier(authNoticeProvider).markSessionExpired();
  switchTab(1, *container);
  EXPECT_EQ(router().location(), "/profile");
  EXPECT_EQ(container->read(authNoticeProvider), AuthNoticeType::sessionExpired);
}

// A failed operation (a wrong current password) keeps the user it had: still signed in.
TEST(ShellSignedIn, ALoadedUserCountsAlsoAfterAFailedOperation) {
  using V = AsyncValue<std::optional<AppwriteUser>>;
  const AppwriteUser user{"u1", "a@b.c"};
  const V failed =
      V::error(AnyError(std::make_exception_ptr(std::runtime_error("x"))), StackTrace::current());
  EXPECT_TRUE(isSignedIn(V::data(user)));
  EXPECT_FALSE(isSignedIn(V::data(std::nullopt)));
  EXPECT_FALSE(isSignedIn(V::loading()));
  EXPECT_FALSE(isSignedIn(V::loading().copyWithPrevious(V::data(user))));
  EXPECT_FALSE(isSignedIn(failed));
  EXPECT_FALSE(isSignedIn(failed.copyWithPrevious(V::data(std::nullopt))));
  EXPECT_TRUE(isSignedIn(failed.copyWithPrevious(V::data(user))));
}

}  // namespace
}  // namespace velmorin
