#include "devtools/presentation/route_preview.h"

#include "core/app_info/app_info_provider.h"
#include "core/directories/app_directories_provider.h"
#include "core/preferences/preferences.h"
#include "core/state/presentation/view_model.h"
#include "core/theme/system_appearance.h"
#include "core/theme/theme_controller.h"

#include <QCoreApplication>
#include <QQmlApplicationEngine>
#include <QUrl>

namespace velmorin {

namespace {

// Loads the window once the preference store and the directories are there (the pages' view
// models read them).
QCoro::Task<> loadWhenReady(QQmlApplicationEngine* engine, ProviderContainer* container,
                            QString qml, QVariantMap initialProperties) {
  try {
    co_await container->future(sharedPreferencesProvider);
    co_await container->future(appDirectoriesProvider);
  } catch (...) {
    QCoreApplication::exit(1);
    co_return;
  }
  engine->setInitialProperties(initialProperties);
  engine->load(QUrl(qml));
  if (engine->rootObjects().isEmpty()) QCoreApplication::exit(1);
}

}  // namespace

bool showRoutePreview(QQmlApplicationEngine& engine, const QString& location,
                      std::vector<Override> overrides) {
  return showPreviewWindow(
      engine, QStringLiteral("qrc:/VelmorinPreview/devtools/presentation/RoutePreview.qml"),
      {{QStringLiteral("location"), location}}, std::move(overrides));
}

bool showPreviewWindow(QQmlApplicationEngine& engine, const QString& qml,
                       const QVariantMap& initialProperties, std::vector<Override> overrides) {
  struct PreviewState : QObject {
    // The intro counts as completed here, so that the router shows the location asked for.
    explicit PreviewState(std::vector<Override> extra)
        : container(withDefaults(std::move(extra))) {}
    static std::vector<Override> withDefaults(std::vector<Override> overrides) {
      overrides.push_back(environmentProvider.overrideWithValue(Environment::prod));
      overrides.push_back(Preferences::introCompleted.overrideWith([] {
        return std::make_shared<PreferencesNotifier<bool>>(QStringLiteral("intro_completed"), true,
                                                           PreferenceOptions<bool>{});
      }));
      return overrides;
    }
    ProviderContainer container;
    DesktopAppearance appearance;
    ThemeController controller{nullptr, appearance};
  };
  auto* state = new PreviewState(std::move(overrides));
  state->setParent(&engine);
  installProviderContainer(engine, state->container);
  ThemeController::setShared(&state->controller);
  loadWhenReady(&engine, &state->container, qml, initialProperties);
  return true;
}

}  // namespace velmorin
