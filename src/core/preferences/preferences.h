#pragma once

#include "core/preferences/per_app_proxy_mode.h"
#include "core/preferences/preferences_notifier.h"

namespace velmorin {

/// The general settings of the client.
struct Preferences {
  /// "intro_completed", false: the first-run intro has been passed.
  static const PreferenceDefinition<bool>& introCompleted();
  /// "silent_start", false.
  static const PreferenceDefinition<bool>& silentStart();
  /// "disable_memory_limit", true: the engine runs without its memory limit.
  static const PreferenceDefinition<bool>& disableMemoryLimit();
  /// "per_app_proxy_mode", PerAppProxyMode::off; stored by name, an unknown name reads as the
  /// default.
  static const PreferenceDefinition<PerAppProxyMode, QString>& perAppProxyMode();
  /// "quit_on_close", true: closing the window quits instead of hiding to the tray.
  static const PreferenceDefinition<bool>& quitOnClose();
  /// "auto_check_for_updates", true.
  static const PreferenceDefinition<bool>& autoCheckForUpdates();
  /// "show_country_flag_in_tray", true.
  static const PreferenceDefinition<bool>& showCountryFlagInTray();
  /// "auto_check_ip", true.
  static const PreferenceDefinition<bool>& autoCheckIp();
};

}  // namespace velmorin
