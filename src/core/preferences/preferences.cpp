#include "core/preferences/preferences.h"

#include <stdexcept>

namespace velmorin {

#define VELMORIN_BOOL_PREFERENCE(function, key, defaultValue)                      \
  const PreferenceDefinition<bool>& Preferences::function() {                      \
    static const PreferenceDefinition<bool> definition{QStringLiteral(key), defaultValue}; \
    return definition;                                                             \
  }

VELMORIN_BOOL_PREFERENCE(introCompleted, "intro_completed", false)
VELMORIN_BOOL_PREFERENCE(silentStart, "silent_start", false)
VELMORIN_BOOL_PREFERENCE(disableMemoryLimit, "disable_memory_limit", true)
VELMORIN_BOOL_PREFERENCE(quitOnClose, "quit_on_close", true)
VELMORIN_BOOL_PREFERENCE(autoCheckForUpdates, "auto_check_for_updates", true)
VELMORIN_BOOL_PREFERENCE(showCountryFlagInTray, "show_country_flag_in_tray", true)
VELMORIN_BOOL_PREFERENCE(autoCheckIp, "auto_check_ip", true)

#undef VELMORIN_BOOL_PREFERENCE

const PreferenceDefinition<PerAppProxyMode, QString>& Preferences::perAppProxyMode() {
  static const PreferenceDefinition<PerAppProxyMode, QString> definition{
      QStringLiteral("per_app_proxy_mode"),
      PerAppProxyMode::off,
      [](const QString& stored) {
        if (auto mode = perAppProxyModeFromName(stored)) return *mode;
        throw std::invalid_argument(
            QStringLiteral("[%1] is not a per-app proxy mode").arg(stored).toStdString());
      },
      [](const PerAppProxyMode& mode) { return name(mode); },
  };
  return definition;
}

}  // namespace velmorin
