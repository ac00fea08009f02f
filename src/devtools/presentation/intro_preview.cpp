#include "devtools/presentation/intro_preview.h"

#include "core/async/fire_and_forget.h"
#include "core/localization/locale_preferences.h"
#include "core/preferences/shared_preferences.h"
#include "core/theme/system_appearance.h"
#include "core/theme/theme_controller.h"

#include <QCoreApplication>
#include <QQmlApplicationEngine>

namespace velmorin {

namespace {

constexpr char kWindow[] = R"(
import QtQuick
import Velmorin
ThemedWindow {
    width: 480; height: 800; visible: true
    title: "VelmorinVPN"
    IntroPage { anchors.fill: parent }
}
)";

// Theme and translations of the preview, released with the engine.
struct IntroPreviewState : QObject {
  explicit IntroPreviewState(ProviderContainer& container)
      : controller(&container, appearance), translations(followTranslations(container)) {}
  DesktopAppearance appearance;
  ThemeController controller;
  ProviderSubscription translations;
};

QCoro::Task<> load(QQmlApplicationEngine& engine, ProviderContainer& container) {
  co_await container.future(sharedPreferencesProvider);
  auto* state = new IntroPreviewState(container);
  state->setParent(&engine);
  ThemeController::setShared(&state->controller);
  engine.loadData(kWindow);
  if (engine.rootObjects().isEmpty()) QCoreApplication::exit(1);
}

QCoro::Task<> loadOrQuit(QQmlApplicationEngine& engine, ProviderContainer& container) {
  try {
    co_await load(engine, container);
  } catch (...) {
    Logger::app().error(QStringLiteral("The intro preview could not start"), AnyError::current());
    QCoreApplication::exit(1);
  }
}

}  // namespace

void showIntroPreview(QQmlApplicationEngine& engine, ProviderContainer& container) {
  fireAndForget(loadOrQuit(engine, container));
}

}  // namespace velmorin
