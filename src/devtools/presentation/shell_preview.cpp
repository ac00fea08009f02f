#include "devtools/presentation/shell_preview.h"

#include "core/app_info/app_info_provider.h"
#include "core/localization/app_locale.h"
#include "core/preferences/shared_preferences.h"
#include "core/state/presentation/view_model.h"
#include "core/theme/system_appearance.h"
#include "core/theme/theme_controller.h"

#include <QCoroTask>
#include <QQmlApplicationEngine>
#include <QTemporaryDir>

namespace velmorin {
namespace {

QCoro::Task<std::shared_ptr<PreferenceStore>> previewStore(QString folder, QString languageCode) {
  auto store = co_await PreferenceStore::load(folder);
  co_await store->setBool(QStringLiteral("intro_completed"), true);
  co_await store->setString(QStringLiteral("locale"), languageCode);
  co_return store;
}

}  // namespace

bool showShellPreview(QQmlApplicationEngine& engine, const QString& languageCode) {
  // Released after the engine's views.
  struct PreviewState : QObject {
    QTemporaryDir folder;
    ProviderContainer container;
    DesktopAppearance appearance;
    std::unique_ptr<ThemeController> theme;

    PreviewState(const QString& code)
        : container({environmentProvider.overrideWithValue(Environment::prod),
                     sharedPreferencesProvider.overrideWith(
                         [dir = folder.path(), code](Ref) { return previewStore(dir, code); })}) {}
  };
  auto* state =
      new PreviewState(appLocaleFromName(languageCode) ? languageCode : QStringLiteral("en"));
  state->setParent(&engine);
  QCoro::waitFor(state->container.future(sharedPreferencesProvider));
  state->theme = std::make_unique<ThemeController>(&state->container, state->appearance);
  ThemeController::setShared(state->theme.get());
  installProviderContainer(engine, state->container);
  engine.load(QUrl(QStringLiteral("qrc:/VelmorinPreview/devtools/presentation/AppWindow.qml")));
  return !engine.rootObjects().isEmpty();
}

}  // namespace velmorin
