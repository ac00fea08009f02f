#include "features/desktop/notifier/system_tray_notifier.h"

#include "core/async/fire_and_forget.h"
#include "core/localization/locale_preferences.h"
#include "core/localization/translations.h"
#include "core/preferences/preferences.h"
#include "core/router/router_provider.h"
#include "core/state/clock_provider.h"
#include "features/config_option/data/config_options.h"
#include "features/connection/notifier/connection_control.h"
#include "features/desktop/data/system_tray_platform.h"
#include "features/desktop/model/tray_menu.h"
#include "features/desktop/notifier/window_notifier.h"
#include "features/proxy/notifier/ip_info_notifier.h"

namespace velmorin {

namespace {

// A connect or disconnect asked for from the tray: its failure is shown as a notification, the
// window may well be hidden.
QCoro::Task<> toggleFromTray(ProviderContainer* container) {
  const auto control = container->read(connectionControlProvider);
  const std::optional<ConnectionFailure> failure = co_await control->toggleConnection();
  if (!failure) co_return;
  const FailurePair shown = failure->present(*container->read(translationsProvider));
  container->read(systemTrayPlatformProvider)
      ->showMessage(shown.type, shown.message.value_or(QString()));
}

QCoro::Task<> openPage(ProviderContainer* container, QString location) {
  co_await container->notifier(windowNotifierProvider).open();
  container->read(routerProvider)->go(location);
}

}  // namespace

QCoro::Task<Unit> SystemTrayNotifier::build() {
  Ref ref = this->ref();
  ProviderContainer& container = ref.container();
  const ConnectionStatus status = ref.watch(shownConnectionStatusProvider);
  const AsyncValue<IpInfo> ipInfo = ref.watch(ipInfoNotifierProvider);
  const auto t = ref.watch(translationsProvider);

  ref.listen(shownConnectionStatusProvider, [&container](const ConnectionStatus& next) {
    if (next.kind() != ConnectionStatus::Kind::connected)
      container.invalidate(ipInfoNotifierProvider);
  });

  const auto tray = ref.read(systemTrayPlatformProvider);
  TrayIpState ip{.loading = ipInfo.isLoading()};
  if (!ip.loading && ipInfo.valueOrNull()) ip.countryCode = ipInfo.valueOrNull()->countryCode;
  const TrayIconChoice icon =
      chooseTrayIcon(status, ip, ref.watch(Preferences::showCountryFlagInTray),
                     ref.watch(Preferences::autoCheckIp), trayAssetExists);
  if (icon.missingFlag)
    logger().warning(QStringLiteral("Flag asset for [%1] not found. Using default icon.")
                         .arg(*icon.missingFlag));
  tray->setIcon(icon.path);
  tray->setToolTip(trayToolTip(status, *t));

  const ServiceMode serviceMode = ref.watch(ConfigOptions::serviceMode);
  ProviderContainer* c = &container;
  Logger* log = &logger();
  const TrayActions actions{
      .openWindow = [c] { fireAndForget(c->notifier(windowNotifierProvider).open()); },
      .toggleConnection = [c] { fireAndForget(toggleFromTray(c)); },
      .switchServiceMode =
          [c, log](const QString& modeName) {
            for (const ServiceMode mode :
                 {ServiceMode::proxy, ServiceMode::systemProxy, ServiceMode::tun}) {
              if (name(mode) != modeName) continue;
              log->debug(QStringLiteral("switching service mode: [%1]").arg(toString(mode)));
              fireAndForget(c->notifier(ConfigOptions::serviceMode).update(mode));
            }
          },
      .openPage = [c](const QString& location) { fireAndForget(openPage(c, location)); },
      .quit = [c] { fireAndForget(c->notifier(windowNotifierProvider).quit()); },
  };
  tray->setContextMenu(trayMenu(status, serviceMode, *t, actions));
  co_return Unit{};
}

TrayBinding::TrayBinding(ProviderContainer& container)
    : tray_(container.read(systemTrayPlatformProvider)) {
  holder_ = container.listen(systemTrayNotifierProvider, [](const AsyncValue<Unit>&) {});
  SystemTrayPlatform* tray = tray_.get();
  tray_->setMouseDownHandler([&container, tray](TrayMouseButton button) {
    if (button == TrayMouseButton::left)
      fireAndForget(container.notifier(windowNotifierProvider).open());
    else
      tray->popUpContextMenu();
  });
}

TrayBinding::~TrayBinding() { tray_->setMouseDownHandler({}); }

}  // namespace velmorin
