#include "features/app/presentation/app_view_model.h"

#include "build_settings.h"
#include "core/localization/locale_preferences.h"
#include "core/router/root_navigator_key.h"
#include "core/router/router_provider.h"
#include "core/widget/view_context.h"
#include "features/app/app_lifecycle_listener.h"
#include "features/app/presentation/app_wrappers.h"

namespace velmorin {

AppViewModel::AppViewModel(QObject* parent) : ViewModel(parent) {}

AppViewModel::~AppViewModel() {
  lifecycleListener_.reset();
  while (!wrappers_.empty()) wrappers_.pop_back();  // innermost first
}

void AppViewModel::setWindow(QQuickWindow* window) {
  if (window_ == window) return;
  window_ = window;
  if (window_) window_->setTitle(title());
  Q_EMIT windowChanged();
  mountWrappers();
}

QObject* AppViewModel::overlayContext() const { return overlayContext_.data(); }

void AppViewModel::setOverlayContext(QObject* context) {
  auto* viewContext = qobject_cast<ViewContext*>(context);
  if (overlayContext_ == viewContext) return;
  overlayContext_ = viewContext;
  Q_EMIT overlayContextChanged();
}

QString AppViewModel::title() const { return QString::fromUtf8(settings::kAppName); }

void AppViewModel::bind() {
  translations_ = followTranslations(container());
  watch(routerProvider, [](const auto&) {});
  lifecycleListener_ =
      std::make_unique<AppLifecycleListener>(container(), [this]() -> ViewContext* {
        return rootNavigatorKey.currentContext() ? overlayContext_.data() : nullptr;
      });
  mountWrappers();
}

void AppViewModel::mountWrappers() {
  if (wrappersMounted_ || !isBound() || !window_) return;
  wrappersMounted_ = true;
  const AppWrapperHost host{container(), window_};
  for (const AppWrapper& wrapper : read(appWrappersProvider).outermostFirst) {
    if (std::unique_ptr<QObject> object = wrapper.make(host)) {
      object->setObjectName(wrapper.name);
      wrappers_.push_back(std::move(object));
    }
  }
}

}  // namespace velmorin
