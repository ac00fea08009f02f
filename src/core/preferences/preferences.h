#pragma once

#include "core/preferences/per_app_proxy_mode.h"
#include "core/preferences/preferences_notifier.h"

namespace velmorin {

/// The general settings of the client, one preference provider each.
struct Preferences {
  /// "intro_completed", false: the first-run intro has been passed.
  static inline const auto introCompleted =
      PreferencesNotifier<bool>::create("intro_completed", false);
  /// "silent_start", false.
  static inline const auto silentStart = PreferencesNotifier<bool>::create("silent_start", false);
  /// "disable_memory_limit", true: the engine runs without its memory limit.
  static inline const auto disableMemoryLimit =
      PreferencesNotifier<bool>::create("disable_memory_limit", true);
  /// "per_app_proxy_mode", off; stored by name, a name of no mode reads as the default.
  static inline const auto perAppProxyMode = PreferencesNotifier<PerAppProxyMode, QString>::create(
      "per_app_proxy_mode", PerAppProxyMode::off,
      {.mapFrom = perAppProxyModeOfStoredName,
       .mapTo = [](const PerAppProxyMode& m) { return name(m); }});
  /// "quit_on_close", true: closing the window quits instead of hiding to the tray.
  static inline const auto quitOnClose = PreferencesNotifier<bool>::create("quit_on_close", true);
  /// "auto_check_for_updates", true.
  static inline const auto autoCheckForUpdates =
      PreferencesNotifier<bool>::create("auto_check_for_updates", true);
  /// "show_country_flag_in_tray", true.
  static inline const auto showCountryFlagInTray =
      PreferencesNotifier<bool>::create("show_country_flag_in_tray", true);
  /// "auto_check_ip", true.
  static inline const auto autoCheckIp = PreferencesNotifier<bool>::create("auto_check_ip", true);
};

}  // namespace velmorin
