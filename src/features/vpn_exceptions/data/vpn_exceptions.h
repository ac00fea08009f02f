#pragma once

#include "core/preferences/preferences_notifier.h"

#include <QStringList>

namespace velmorin {

/// The user's VPN exception lists and their switch, one preference provider each. The lists
/// hold VpnExceptionEntry values in the order they were added.
struct VpnExceptions {
  /// "vpn_exceptions_enabled", true: the switch "Use exclusions"; off, neither list is used.
  static inline const auto enabled =
      PreferencesNotifier<bool>::create("vpn_exceptions_enabled", true);
  /// "vpn_exceptions_include_items", empty: the "Always via VPN" entries.
  static inline const auto includeItems =
      PreferencesNotifier<QStringList>::create("vpn_exceptions_include_items", {});
  /// "vpn_exceptions_items", empty: the "Always direct" entries.
  static inline const auto items =
      PreferencesNotifier<QStringList>::create("vpn_exceptions_items", {});
};

}  // namespace velmorin
