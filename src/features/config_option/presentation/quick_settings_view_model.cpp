#include "features/config_option/presentation/quick_settings_view_model.h"

#include "core/async/fire_and_forget.h"
#include "core/localization/locale_preferences.h"
#include "core/localization/translations.h"
#include "core/router/router_provider.h"
#include "core/router/routes.h"
#include "features/config_option/data/config_options.h"
#include "features/config_option/model/config_option_section.h"
#include "features/config_option/notifier/config_option_actions.h"

#include <QVariantMap>

namespace velmorin {

namespace {
constexpr ServiceMode kModes[] = {ServiceMode::proxy, ServiceMode::systemProxy, ServiceMode::tun};
}

void QuickSettingsViewModel::bind() {
  watch(translationsProvider, [this](const std::shared_ptr<const Translations>& t) {
    QVariantList modes;
    for (const ServiceMode mode : kModes) {
      QVariantMap segment;
      segment.insert(QStringLiteral("mode"), name(mode));
      segment.insert(QStringLiteral("label"), presentShort(mode, *t));
      segment.insert(QStringLiteral("experimental"), isExperimental(mode));
      segment.insert(QStringLiteral("tooltip"),
                     isExperimental(mode) ? t->settings().experimental() : QString());
      modes.append(segment);
    }
    modes_ = modes;
    Q_EMIT modesChanged();
  });
  watch(ConfigOptions::serviceMode, [this](ServiceMode mode) {
    if (mode == serviceMode_) return;
    serviceMode_ = mode;
    Q_EMIT serviceModeChanged();
  });
  watch(ConfigOptions::mixedPort, [this](qint64 port) {
    if (port == mixedPort_) return;
    mixedPort_ = port;
    Q_EMIT proxyAddressChanged();
  });
  watch(ConfigOptions::enableWarp, [this](bool enabled) {
    if (enabled == warpEnabled_) return;
    warpEnabled_ = enabled;
    Q_EMIT warpChanged();
  });
  watch(warpOptionNotifierProvider, [this](const WarpOptions& options) {
    if (options.consentGiven == warpConsentGiven_) return;
    warpConsentGiven_ = options.consentGiven;
    Q_EMIT warpChanged();
  });
}

QString QuickSettingsViewModel::proxyAddress() const {
  return QStringLiteral("127.0.0.1:") + QString::number(mixedPort_);
}

void QuickSettingsViewModel::selectServiceMode(const QString& mode) {
  if (!isBound()) return;
  for (const ServiceMode m : kModes) {
    if (name(m) == mode) fireAndForget(updateServiceMode(m));
  }
}

void QuickSettingsViewModel::setWarpEnabled(bool enabled) {
  if (isBound()) fireAndForget(updateWarp(enabled));
}

void QuickSettingsViewModel::openWarpOptions() {
  if (!isBound()) return;
  const auto router = read(routerProvider);
  ConfigOptionsRoute{.section = name(ConfigOptionSection::warp)}.go(*router);
}

QCoro::Task<bool> QuickSettingsViewModel::updateServiceMode(ServiceMode mode) {
  return notifier(ConfigOptions::serviceMode).update(mode);
}

QCoro::Task<bool> QuickSettingsViewModel::updateWarp(bool enabled) {
  return notifier(ConfigOptions::enableWarp).update(enabled);
}

}  // namespace velmorin
