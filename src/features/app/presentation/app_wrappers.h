#pragma once

// The application-wide wrappers of the root view. Each is an object that does its work while it
// lives; App creates them, outermost first, when it is shown and destroys them, innermost first,
// with it. Today only the keyboard shortcuts need one: the window and tray bindings belong to
// the boot gate's host, the reconnect on option changes to the connection (it must work with no
// page shown), and the desktop's accent colour reaches the theme through ThemeController.

#include "core/state/provider.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QQuickWindow;

namespace velmorin {

class ProviderContainer;

/// What a wrapper is given: the container of the run and the window App is shown in.
struct AppWrapperHost {
  ProviderContainer& container;
  QQuickWindow* window;
};

/// One wrapper of the root view: its name and how to make it (nothing for a wrapper with no
/// object of its own).
struct AppWrapper {
  QString name;
  std::function<std::unique_ptr<QObject>(const AppWrapperHost&)> make;
};

/// The wrappers of the root view, outermost first.
struct AppWrappers {
  std::vector<AppWrapper> outermostFirst;
};

AppWrappers defaultAppWrappers();

/// The wrappers App creates; tests override it.
inline const auto appWrappersProvider =
    Provider<AppWrappers>("appWrappersProvider", [](Ref&) { return defaultAppWrappers(); });

}  // namespace velmorin
