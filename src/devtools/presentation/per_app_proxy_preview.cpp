#include "devtools/presentation/per_app_proxy_preview.h"

#include "core/async/fire_and_forget.h"
#include "core/preferences/shared_preferences.h"
#include "core/theme/system_appearance.h"
#include "core/theme/theme_controller.h"

#include <QCoreApplication>
#include <QQmlApplicationEngine>

namespace velmorin {

bool showPerAppProxyPreview(QQmlApplicationEngine& engine, ProviderContainer& container) {
  struct PreviewState : QObject {
    explicit PreviewState(ProviderContainer& c) : controller(&c, appearance) {}
    DesktopAppearance appearance;
    ThemeController controller;
  };
  // The page and the theme read stored values: load the store first.
  auto open = [](ProviderContainer* c, QQmlApplicationEngine* e) -> QCoro::Task<> {
    const auto store = co_await c->future(sharedPreferencesProvider);
    (void)store;  // the provider keeps it
    auto* state = new PreviewState(*c);
    state->setParent(e);
    ThemeController::setShared(&state->controller);
    e->load(QUrl(
        QStringLiteral("qrc:/VelmorinPreview/devtools/presentation/PerAppProxyPreviewWindow.qml")));
    if (e->rootObjects().isEmpty()) QCoreApplication::exit(1);
  };
  fireAndForget(open(&container, &engine));
  return true;
}

}  // namespace velmorin
