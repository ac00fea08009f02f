#include "features/settings/presentation/settings_overview_view_model.h"

#include "core/async/fire_and_forget.h"
#include "core/localization/app_locale.h"
#include "core/localization/locale_preferences.h"
#include "core/localization/translations.h"
#include "core/preferences/preferences.h"
#include "core/router/router_provider.h"
#include "core/router/routes.h"
#include "core/theme/theme_preferences.h"
#include "features/common/notifier/region_choice.h"
#include "features/config_option/data/config_options.h"
#include "features/desktop/notifier/auto_start_notifier.h"
#include "features/settings/notifier/microsoft_store_loopback_fix.h"
#include "features/settings/notifier/settings_maintenance.h"
#include "features/vpn_exceptions/data/vpn_exceptions.h"

#include <QPointer>

namespace velmorin {

namespace {

QCoro::Task<> discard(QCoro::Task<bool> task) { co_await task; }

QCoro::Task<> done() { co_return; }

QString upper(LogLevel level) { return logLevelName(level).toUpper(); }

}  // namespace

SettingsOverviewViewModel::SettingsOverviewViewModel(QObject* parent) : PageViewModel(parent) {}
SettingsOverviewViewModel::~SettingsOverviewViewModel() = default;

template <typename P>
std::shared_ptr<bool> SettingsOverviewViewModel::addSwitch(SettingsTile& tile, const P& provider,
                                                           bool inverted) {
  auto checked = std::make_shared<bool>(false);
  ProviderContainer* c = &container();
  const P* p = &provider;
  tile.describe = [checked] { return SettingsTile::State{.checked = *checked}; };
  tile.onToggle = [c, p, inverted](bool on) {
    return discard(c->notifier(*p).update(on != inverted));
  };
  tile.onReset = [c, p] { return c->notifier(*p).reset(); };
  watch(provider, [this, checked, inverted](bool value) {
    *checked = value != inverted;
    refreshTiles();
  });
  return checked;
}

template <typename P, typename T>
void SettingsOverviewViewModel::addChoice(SettingsTile& tile, const P& provider,
                                          std::vector<T> choices, std::function<QString(T)> code,
                                          std::function<QString(T, const Translations&)> present,
                                          std::function<QCoro::Task<>(T)> store) {
  auto current = std::make_shared<T>();
  ProviderContainer* c = &container();
  const P* p = &provider;
  const bool resettable = !store || std::is_same_v<T, Region>;
  tile.describe = [this, current, choices, code, present, resettable] {
    QVariantList list;
    for (const T& choice : choices) {
      list.append(QVariantMap{
          {QStringLiteral("code"), code(choice)},
          {QStringLiteral("text"), translations_ ? present(choice, *translations_) : QString()},
          {QStringLiteral("selected"), choice == *current}});
    }
    return SettingsTile::State{
        .subtitle = translations_ ? present(*current, *translations_) : QString(),
        .resettable = resettable,
        .choices = list};
  };
  tile.onChoose = [c, p, choices, code, store](QString wanted) -> QCoro::Task<> {
    for (const T& choice : choices) {
      if (code(choice) != wanted) continue;
      if (store) return store(choice);
      if constexpr (requires {
                      { c->notifier(*p).update(choice) } -> std::same_as<QCoro::Task<bool>>;
                    }) {
        return discard(c->notifier(*p).update(choice));
      }
      return done();
    }
    return done();
  };
  if (resettable) {
    if constexpr (requires { c->notifier(*p).reset(); }) {
      tile.onReset = [c, p] { return c->notifier(*p).reset(); };
    }
  }
  watch(provider, [this, current](const T& value) {
    *current = value;
    refreshTiles();
  });
}

template <typename P>
void SettingsOverviewViewModel::addValue(SettingsTile& tile, const P& provider, bool port) {
  auto text = std::make_shared<QString>();
  ProviderContainer* c = &container();
  const P* p = &provider;
  tile.describe = [text, port] {
    return SettingsTile::State{.subtitle = *text, .text = *text, .digitsOnly = port};
  };
  tile.onSubmit = [c, p, port](QString input) -> QCoro::Task<> {
    if constexpr (std::is_same_v<typename P::State, QString>) {
      return discard(c->notifier(*p).update(input));
    } else {
      (void)port;
      const auto value = portOfInput(input);
      if (!value) return done();
      return discard(c->notifier(*p).update(*value));
    }
  };
  tile.onReset = [c, p] { return c->notifier(*p).reset(); };
  watch(provider, [this, text](const typename P::State& value) {
    if constexpr (std::is_same_v<typename P::State, QString>) {
      *text = value;
    } else {
      *text = QString::number(value);
    }
    refreshTiles();
  });
}

void SettingsOverviewViewModel::addSliderTile() {
  auto interval = std::make_shared<std::chrono::milliseconds>();
  SettingsTile& tile = urlTestInterval_;
  ProviderContainer* c = &container();
  tile.describe = [this, interval] {
    return SettingsTile::State{.subtitle = approximateDuration(*interval, language_),
                               .start = double(urlTestSliderStart(*interval))};
  };
  tile.onSlide = [c](double position) {
    return discard(
        c->notifier(ConfigOptions::urlTestInterval).update(urlTestIntervalOfSlider(position)));
  };
  tile.onReset = [c] { return c->notifier(ConfigOptions::urlTestInterval).reset(); };
  watch(ConfigOptions::urlTestInterval, [this, interval](std::chrono::milliseconds value) {
    *interval = value;
    refreshTiles();
  });
}

void SettingsOverviewViewModel::addNavigationTiles() {
  auto mode = std::make_shared<PerAppProxyMode>(PerAppProxyMode::off);
  SettingsTile& perApp = perAppProxy_;
  perApp.describe = [this, mode] {
    return SettingsTile::State{
        .checked = *mode != PerAppProxyMode::off,
        .subtitle =
            translations_ ? translations_->settings().network().tileSubtitleEmpty() : QString()};
  };
  perApp.onToggle = [this](bool on) { return applyPerApp(perAppSwitchToggled(on)); };
  watch(Preferences::perAppProxyMode, [this, mode](PerAppProxyMode value) {
    *mode = value;
    refreshTiles();
  });

  auto viaVpn = std::make_shared<qsizetype>(0);
  auto direct = std::make_shared<qsizetype>(0);
  SettingsTile& exceptions = vpnExceptions_;
  exceptions.describe = [this, viaVpn, direct] {
    QString subtitle;
    if (translations_) {
      const auto& texts = translations_->settings().vpnExceptions();
      subtitle = *viaVpn > 0 || *direct > 0
                     ? texts.tileSubtitleSummary(QString::number(*viaVpn), QString::number(*direct))
                     : texts.tileSubtitleEmpty();
    }
    return SettingsTile::State{.subtitle = subtitle};
  };
  watch(VpnExceptions::includeItems, [this, viaVpn](const QStringList& items) {
    *viaVpn = items.size();
    refreshTiles();
  });
  watch(VpnExceptions::items, [this, direct](const QStringList& items) {
    *direct = items.size();
    refreshTiles();
  });
}

void SettingsOverviewViewModel::bind() {
  watch(translationsProvider, [this](const std::shared_ptr<const Translations>& t) {
    translations_ = t;
    language_ = languageCode(t->locale());
    refreshTiles();
  });
  ProviderContainer* c = &container();

  // General.
  addChoice<decltype(themePreferencesProvider), AppThemeMode>(
      themeMode_, themePreferencesProvider, {kAppThemeModes.begin(), kAppThemeModes.end()},
      appThemeModeName, presentAppThemeMode, [c](AppThemeMode mode) {
        return c->notifier(themePreferencesProvider).changeThemeMode(mode);
      });
  addSwitch(blockAds_, ConfigOptions::blockAds);
  addSwitch(quitOnClose_, Preferences::quitOnClose);
  const auto autoIp = addSwitch(autoCheckIp_, Preferences::autoCheckIp);
  addSwitch(showCountryFlag_, Preferences::showCountryFlagInTray);
  showCountryFlag_.describe = [inner = showCountryFlag_.describe, autoIp] {
    SettingsTile::State shown = inner();
    shown.available = *autoIp;
    return shown;
  };

  auto autoStart = std::make_shared<AsyncValue<bool>>(AsyncValue<bool>::loading());
  SettingsTile& start = autoStart_;
  start.describe = [autoStart] {
    const bool* on = autoStart->valueOrNull();
    return SettingsTile::State{.checked = on && *on, .available = on != nullptr};
  };
  start.onToggle = [c](bool on) {
    auto& notifier = c->notifier(autoStartNotifierProvider);
    return on ? notifier.enable() : notifier.disable();
  };
  watch(autoStartNotifierProvider, [this, autoStart](const AsyncValue<bool>& value) {
    *autoStart = value;
    refreshTiles();
  });
  addSwitch(autoCheckForUpdates_, Preferences::autoCheckForUpdates);

  // Route options.
  addChoice<decltype(ConfigOptions::region), Region>(
      region_, ConfigOptions::region, {kAllRegions.begin(), kAllRegions.end()}, regionName,
      [](Region region, const Translations& t) {
        return presentRegion(region, [&t](const QString& key) {
          const auto value = t[key];
          return value ? value->text() : QString();
        });
      },
      // A new region also brings its own default direct DNS address.
      [c](Region region) { return changeRegion(*c, region); });
  addNavigationTiles();
  addSwitch(bypassLan_, ConfigOptions::bypassLan);
  addValue(directDns_, ConfigOptions::directDnsAddress, false);

  // Advanced.
  addChoice<decltype(ConfigOptions::logLevel), LogLevel>(
      logLevel_, ConfigOptions::logLevel, {kLogLevelChoices.begin(), kLogLevelChoices.end()},
      logLevelName, [](LogLevel level, const Translations&) { return upper(level); });
  // The switch shows whether the memory limit applies: the negation of the stored value.
  addSwitch(memoryLimit_, Preferences::disableMemoryLimit, true);
  addValue(connectionTestUrl_, ConfigOptions::connectionTestUrl, false);
  addSliderTile();
  addChoice<decltype(ConfigOptions::serviceMode), ServiceMode>(
      serviceMode_, ConfigOptions::serviceMode,
      {ServiceMode::proxy, ServiceMode::systemProxy, ServiceMode::tun},
      [](ServiceMode mode) { return key(mode); },
      [](ServiceMode mode, const Translations& t) { return present(mode, t); });
  addSwitch(strictRoute_, ConfigOptions::strictRoute);
  // The engine runs one TUN stack (the user-space one): the choice offers only what exists.
  addChoice<decltype(ConfigOptions::tunImplementation), TunImplementation>(
      tunImplementation_, ConfigOptions::tunImplementation, {TunImplementation::gvisor},
      [](TunImplementation value) { return name(value); },
      [](TunImplementation value, const Translations&) { return name(value); });
  addValue(mixedPort_, ConfigOptions::mixedPort, true);
  addValue(tproxyPort_, ConfigOptions::tproxyPort, true);
  addValue(localDnsPort_, ConfigOptions::localDnsPort, true);

  watch(microsoftStoreLoopbackFixProvider, [this](const AsyncValue<bool>& state) {
    const bool* applied = state.valueOrNull();
    const bool missing = applied && !*applied && !state.hasError();
    if (missing == loopbackFixMissing_) return;
    loopbackFixMissing_ = missing;
    Q_EMIT loopbackFixMissingChanged();
  });
}

void SettingsOverviewViewModel::refreshTiles() {
  for (SettingsTile* tile : findChildren<SettingsTile*>(Qt::FindDirectChildrenOnly))
    tile->refresh();
}

QCoro::Task<> SettingsOverviewViewModel::applyPerApp(PerAppTileAction action) {
  QPointer<SettingsOverviewViewModel> self(this);
  if (action.store) co_await notifier(Preferences::perAppProxyMode).update(*action.store);
  if (!self || !action.openPage) co_return;
  const auto router = read(routerProvider);
  fireAndForget(PerAppProxyRoute().push(*router));
}

QCoro::Task<> SettingsOverviewViewModel::openPerAppProxyTask() {
  return applyPerApp(perAppTileTapped(read(Preferences::perAppProxyMode)));
}

QCoro::Task<bool> SettingsOverviewViewModel::applyLoopbackFixTask() {
  QPointer<SettingsOverviewViewModel> self(this);
  const bool applied = co_await notifier(microsoftStoreLoopbackFixProvider).apply();
  if (!self || !translations_) co_return applied;
  const auto& general = translations_->settings().general();
  if (applied) {
    showToast(general.fixMicrosoftStoreSuccess(), NotificationType::success);
  } else {
    showToast(general.fixMicrosoftStoreFailure(), NotificationType::error);
  }
  co_return applied;
}

void SettingsOverviewViewModel::openPerAppProxy() {
  if (isBound()) fireAndForget(openPerAppProxyTask());
}
void SettingsOverviewViewModel::openVpnExceptions() {
  if (!isBound()) return;
  const auto router = read(routerProvider);
  fireAndForget(VpnExceptionsRoute().push(*router));
}
void SettingsOverviewViewModel::applyLoopbackFix() {
  if (isBound()) fireAndForget(applyLoopbackFixTask());
}
void SettingsOverviewViewModel::resetAllSettings() {
  if (isBound()) fireAndForget(resetAllSettingsAndRestart(container()));
}
void SettingsOverviewViewModel::clearAllData() {
  if (isBound()) fireAndForget(clearAllDataAndRestart(container(), ClearAllCaller::settingsPage));
}

QString SettingsOverviewViewModel::sliderLabel(double position) const {
  return approximateDuration(urlTestIntervalOfSlider(position), language_);
}

}  // namespace velmorin
