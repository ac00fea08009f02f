#include "features/app/presentation/app_wrappers.h"

#include "features/app/presentation/shortcut_wrapper.h"

namespace velmorin {

AppWrappers defaultAppWrappers() {
  return {{
      {QStringLiteral("ShortcutWrapper"),
       [](const AppWrapperHost& host) -> std::unique_ptr<QObject> {
         return std::make_unique<ShortcutWrapper>(host.container, host.window);
       }},
  }};
}

}  // namespace velmorin
