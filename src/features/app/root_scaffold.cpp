#include "features/app/root_scaffold.h"

#include "core/auth/auth_notice.h"
#include "core/auth/current_user.h"
#include "core/localization/translations.h"
#include "core/router/route_table.h"
#include "core/router/router_provider.h"
#include "core/router/routes.h"
#include "core/widget/view_context.h"

#include <algorithm>
#include <array>
#include <stdexcept>

namespace velmorin {

ScaffoldKey& RootScaffold::stateKey() { return rootScaffoldKey(); }

ShellLayout RootScaffold::layoutFor(double windowWidth) {
  if (canShowDrawer(windowWidth)) return ShellLayout::drawer;
  return windowWidth < kExtendedRailFrom ? ShellLayout::collapsedRail : ShellLayout::extendedRail;
}

double RootScaffold::drawerWidth(double windowWidth) {
  return std::clamp(windowWidth * 0.88, 1.0, kDrawerMaxWidth);
}

bool isSignedIn(const AsyncValue<std::optional<AppwriteUser>>& user) {
  // A failed operation keeps the previous user as the value: the session is still valid.
  if (user.isLoading()) return false;
  const auto* value = user.valueOrNull();
  return value && value->has_value();
}

int getCurrentIndex(const QString& location) {
  const QString path = locationPath(location);
  const auto under = [&path](QLatin1String prefix) { return path.startsWith(prefix); };
  if (path == QLatin1String("/")) return int(ShellDestination::home);
  if (path == QLatin1String("/login") || path == QLatin1String("/register") ||
      path == QLatin1String("/profile"))
    return int(ShellDestination::account);
  if (under(QLatin1String("/settings"))) return int(ShellDestination::settings);
  if (under(QLatin1String("/logs"))) return int(ShellDestination::logs);
  if (under(QLatin1String("/about"))) return int(ShellDestination::about);
  return int(ShellDestination::home);
}

QString destinationLabel(const Translations& t, int index, bool signedIn) {
  switch (ShellDestination(index)) {
    case ShellDestination::home:
      return t.home().pageTitle();
    case ShellDestination::account:
      return signedIn ? t.account().pageTitle() : t.auth().login().loginBtn();
    case ShellDestination::settings:
      return t.settings().pageTitle();
    case ShellDestination::logs:
      return t.logs().pageTitle();
    case ShellDestination::about:
      return t.about().pageTitle();
  }
  return {};
}

void switchTab(int index, ProviderContainer& container) {
  if (index < 0 || index >= kShellDestinationCount) {
    throw std::out_of_range("switchTab: no destination " + std::to_string(index));
  }
  Router& router = *container.read(routerProvider);
  if (ShellDestination(index) == ShellDestination::account) {
    if (isSignedIn(container.read(currentUserProvider))) {
      ProfileRoute().go(router);
    } else {
      container.notifier(authNoticeProvider).clear();
      LoginRoute().go(router);
    }
    return;
  }
  static const std::array<QString, 4> locations{HomeRoute::location(), SettingsRoute::location(),
                                                LogsOverviewRoute::location(),
                                                AboutRoute::location()};
  router.go(locations[index == 0 ? 0 : index - 1]);
}

}  // namespace velmorin
