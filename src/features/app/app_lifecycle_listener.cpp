#include "features/app/app_lifecycle_listener.h"

#include "core/app_info/app_info_provider.h"
#include "core/async/fire_and_forget.h"
#include "core/router/router_provider.h"
#include "features/app_update/notifier/app_update_notifier.h"
#include "features/app_update/widget/new_version_dialog.h"
#include "features/auth/notifier/premium_expired_notice.h"
#include "features/auth/widget/premium_expired_dialog.h"

namespace velmorin {

AppLifecycleListener::AppLifecycleListener(ProviderContainer& container,
                                           NavigatorContext navigatorContext, QObject* parent)
    : QObject(parent), container_(container), navigatorContext_(std::move(navigatorContext)) {
  subscriptions_.push_back(container_.listen(routerProvider, [](const auto&) {}));
  subscriptions_.push_back(container_.listen(premiumLabelWatcherProvider, [](const auto&) {}));
  subscriptions_.push_back(container_.listen(premiumExpiredNoticeProvider,
                                             [this](bool expired) { onPremiumExpired(expired); }));
  subscriptions_.push_back(container_.listen(
      appUpdateNotifierProvider, [this](const AppUpdateState& s) { onUpdateState(s); }));
}

AppLifecycleListener::~AppLifecycleListener() = default;

void AppLifecycleListener::onPremiumExpired(bool expired) {
  if (!expired) return;
  ViewContext* context = navigatorContext_();
  if (!context) return;  // stays raised until it can be shown
  container_.notifier(premiumExpiredNoticeProvider).clear();
  fireAndForget(PremiumExpiredDialog{}.show(*context, container_));
}

void AppLifecycleListener::onUpdateState(const AppUpdateState& state) {
  ViewContext* context = navigatorContext_();
  if (!context) return;
  if (state.kind != AppUpdateState::Kind::available && state.kind != AppUpdateState::Kind::ignored)
    return;
  // The start-up step that loads the application information may have failed and been
  // skipped; a dialog without the current version would mislead.
  const AsyncValue<AppInfoEntity> info = container_.read(appInfoProvider);
  const AppInfoEntity* entity = info.valueOrNull();
  if (!entity) {
    logger().warning(
        QStringLiteral("new version notice skipped: the application information is not loaded"));
    return;
  }
  fireAndForget(
      NewVersionDialog{entity->presentVersion(), *state.versionInfo}.show(*context, container_));
}

}  // namespace velmorin
