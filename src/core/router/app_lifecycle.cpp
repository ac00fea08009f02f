#include "core/router/app_lifecycle.h"

#include <QGuiApplication>

namespace velmorin {

GuiAppLifecycle::GuiAppLifecycle() {
  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
      if (s == Qt::ApplicationActive) Q_EMIT resumed();
    });
  }
}

}  // namespace velmorin
