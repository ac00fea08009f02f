#pragma once

#include "core/preferences/preferences_notifier.h"

namespace velmorin {

/// "show_all_sidebar_stats", false: the side bar shows the expanded traffic cards. Released
/// when no view watches it.
inline const auto showAllSidebarStatsProvider =
    PreferencesNotifier<bool>::createAutoDispose("show_all_sidebar_stats", false);

}  // namespace velmorin
