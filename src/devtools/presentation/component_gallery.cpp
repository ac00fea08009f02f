#include "devtools/presentation/component_gallery.h"

#include "core/app_info/app_info_provider.h"
#include "core/notification/in_app_notification_controller.h"
#include "core/theme/system_appearance.h"
#include "core/theme/theme_controller.h"
#include "core/widget/custom_alert_dialog.h"
#include "core/widget/custom_toast.h"
#include "core/widget/view_context.h"

#include <QQmlApplicationEngine>

namespace velmorin {

GalleryViewModel::GalleryViewModel(QObject* parent) : ViewModel(parent) {}

QObject* GalleryViewModel::context() const { return context_.data(); }

void GalleryViewModel::setContext(QObject* context) {
  auto* viewContext = qobject_cast<ViewContext*>(context);
  if (context_ == viewContext) return;
  context_ = viewContext;
  Q_EMIT contextChanged();
}

void GalleryViewModel::setLoading(bool loading) {
  if (loading_ == loading) return;
  loading_ = loading;
  Q_EMIT loadingChanged();
}

void GalleryViewModel::showToast(const QString& kind, const QString& message) {
  const auto toasts = read(inAppNotificationControllerProvider);
  if (kind == QLatin1String("error")) {
    toasts->showErrorToast(message);
  } else if (kind == QLatin1String("success")) {
    toasts->showSuccessToast(message);
  } else {
    toasts->showInfoToast(message);
  }
}

void GalleryViewModel::showCustomToast(const QString& kind, const QString& message) {
  if (!context_) return;
  CustomToast{message,
              kind == QLatin1String("error") ? AlertType::error : AlertType::success,
              {},
              Millis(3000)}
      .show(*context_);
}

void GalleryViewModel::showErrorDialog(const QString& type, const QString& detail) {
  if (!context_) return;
  CustomAlertDialog::fromErr(
      {type, detail.isEmpty() ? std::nullopt : std::optional<QString>(detail)})
      .show(*context_);
}

void GalleryViewModel::askConfirmation(const QString& title, const QString& message) {
  if (!context_) return;
  [](QPointer<GalleryViewModel> self, ViewContext& context, QString title,
     QString message) -> QCoro::Task<> {
    const bool confirmed = co_await showConfirmationDialog(context, title, message);
    if (!self) co_return;
    self->lastAnswer_ = confirmed ? QStringLiteral("true") : QStringLiteral("false");
    Q_EMIT self->lastAnswerChanged();
  }(this, *context_, title, message);
}

bool showComponentGallery(QQmlApplicationEngine& engine, const QString& mode) {
  // The gallery's own state (released after the engine's views): a container with the
  // application information of a production build, and a theme whose choice stays in memory.
  struct GalleryState : QObject {
    ProviderContainer container{{environmentProvider.overrideWithValue(Environment::prod)}};
    DesktopAppearance appearance;
    ThemeController controller{nullptr, appearance};
  };
  auto* theme = new GalleryState;
  theme->setParent(&engine);
  installProviderContainer(engine, theme->container);
  if (mode == QLatin1String("system") || mode == QLatin1String("light") ||
      mode == QLatin1String("dark") || mode == QLatin1String("black")) {
    theme->controller.changeMode(appThemeModeFromName(mode));
  }
  ThemeController::setShared(&theme->controller);
  engine.load(
      QUrl(QStringLiteral("qrc:/VelmorinPreview/devtools/presentation/ComponentGallery.qml")));
  return !engine.rootObjects().isEmpty();
}

}  // namespace velmorin
