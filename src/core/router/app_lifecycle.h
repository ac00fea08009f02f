#pragma once

#include "core/state/provider.h"

#include <QObject>

#include <memory>

namespace velmorin {

/// The application's lifecycle as the router sees it: `resumed()` each time the application
/// comes to the foreground again.
class AppLifecycle : public QObject {
  Q_OBJECT
 Q_SIGNALS:
  void resumed();
};

/// Follows QGuiApplication's application state: becoming active is a resume.
class GuiAppLifecycle final : public AppLifecycle {
  Q_OBJECT
 public:
  GuiAppLifecycle();
};

/// The lifecycle of the run; tests override it with a plain AppLifecycle they emit on.
inline const auto appLifecycleProvider = Provider<std::shared_ptr<AppLifecycle>>(
    "appLifecycleProvider",
    [](Ref&) -> std::shared_ptr<AppLifecycle> { return std::make_shared<GuiAppLifecycle>(); });

}  // namespace velmorin
