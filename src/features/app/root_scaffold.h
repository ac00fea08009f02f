#pragma once

// The navigation shell's rules: which destination a location belongs to, where each destination
// leads, and how the shell lays itself out for a window width.

#include "core/appwrite/appwrite_account.h"
#include "core/state/async_value.h"

#include <QString>

#include <optional>

namespace velmorin {

class ProviderContainer;
class ScaffoldKey;
class Translations;

/// The shell's destinations, in the order shown.
enum class ShellDestination { home, account, settings, logs, about };
inline constexpr int kShellDestinationCount = 5;

/// How the shell presents its destinations for a window width.
enum class ShellLayout {
  drawer,         // below 600: a navigation drawer opened by the app bar's button or Left
  collapsedRail,  // 600 to 839: a rail of icons only
  extendedRail,   // 840 and more: a rail with labels and the traffic statistics at its bottom
};

/// The shell's scaffold.
class RootScaffold {
 public:
  static constexpr double kDrawerBelow = 600;
  static constexpr double kExtendedRailFrom = 840;
  static constexpr double kDrawerMaxWidth = 304;
  static constexpr double kCollapsedRailWidth = 72;
  static constexpr double kExtendedRailWidth = 256;

  /// The key through which toasts, the app bar's drawer button and the destination selection
  /// reach the shell (rootScaffoldKey()).
  static ScaffoldKey& stateKey();
  /// True when the window is narrower than 600 logical pixels.
  static bool canShowDrawer(double windowWidth) { return windowWidth < kDrawerBelow; }
  static ShellLayout layoutFor(double windowWidth);
  /// The drawer's width: 0.88 of the window, clamped to 1..304.
  static double drawerWidth(double windowWidth);
};

/// Whether the current user's value holds a signed-in user; while it loads and without a user
/// nobody is signed in. A failed operation keeps the user it had (a wrong current password leaves
/// the session valid); a failed restore has none.
bool isSignedIn(const AsyncValue<std::optional<AppwriteUser>>& user);

/// The destination of a location's path: "/" Home; "/login", "/register", "/profile" Account;
/// "/settings...", "/logs...", "/about..." their own; anything else Home.
int getCurrentIndex(const QString& location);

/// The label of destination `index` in `t`; Account reads "Sign in" or "Profile".
QString destinationLabel(const Translations& t, int index, bool signedIn);

/// Goes to destination `index` on the router of `container` (which must be watched). Account
/// while signed out clears the session-expired notice and opens "/login"; signed in "/profile".
/// Throws std::out_of_range for an index outside 0..4.
void switchTab(int index, ProviderContainer& container);

}  // namespace velmorin
