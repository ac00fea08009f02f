#include "features/app/presentation/app_wrappers.h"

#include "features/app/presentation/shortcut_wrapper.h"
#include "features/connection/presentation/connection_wrapper.h"

namespace velmorin {

AppWrappers defaultAppWrappers() {
  const auto none = [](const AppWrapperHost&) { return std::unique_ptr<QObject>(); };
  return {{
      // Window control and the tray come with the desktop layer.
      {QStringLiteral("WindowWrapper"), none},
      {QStringLiteral("TrayWrapper"), none},
      {QStringLiteral("ShortcutWrapper"),
       [](const AppWrapperHost& host) -> std::unique_ptr<QObject> {
         return std::make_unique<ShortcutWrapper>(host.container, host.window);
       }},
      {QStringLiteral("ConnectionWrapper"),
       [](const AppWrapperHost& host) -> std::unique_ptr<QObject> {
         auto wrapper = std::make_unique<ConnectionWrapper>();
         wrapper->attach(host.container);
         return wrapper;
       }},
      // The desktop's accent colour reaches the theme through ThemeController's appearance.
      {QStringLiteral("DynamicColorBuilder"), none},
  }};
}

}  // namespace velmorin
