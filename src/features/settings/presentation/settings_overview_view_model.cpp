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

struct SettingsOverviewViewModel::Tile {
  std::function<QVariantMap()> describe;
  std::function<QCoro::Task<>(bool)> toggle;
  std::function<QCoro::Task<>(QString)> choose;
  std::function<QCoro::Task<>(QString)> submit;
  std::function<QCoro::Task<>(double)> slide;
  std::function<QCoro::Task<>()> reset;
};

namespace {

QCoro::Task<> discard(QCoro::Task<bool> task) { co_await task; }

QCoro::Task<> done() { co_return; }

template <typename F, typename... A>
QCoro::Task<> runIfSet(F action, A... args) {
  if (action) co_await action(std::move(args)...);
}

QString upper(LogLevel level) { return logLevelName(level).toUpper(); }

}  // namespace

SettingsOverviewViewModel::SettingsOverviewViewModel(QObject* parent) : PageViewModel(parent) {}
SettingsOverviewViewModel::~SettingsOverviewViewModel() = default;

SettingsOverviewViewModel::Tile& SettingsOverviewViewModel::addTile(const QString& id) {
  auto& slot = tiles_[id];
  slot = std::make_unique<Tile>();
  return *slot;
}

template <typename P>
std::shared_ptr<bool> SettingsOverviewViewModel::addSwitch(const QString& id, const P& provider,
                                                           bool inverted) {
  auto checked = std::make_shared<bool>(false);
  Tile& tile = addTile(id);
  ProviderContainer* c = &container();
  const P* p = &provider;
  tile.describe = [checked] {
    return QVariantMap{{QStringLiteral("checked"), *checked}, {QStringLiteral("enabled"), true}};
  };
  tile.toggle = [c, p, inverted](bool on) {
    return discard(c->notifier(*p).update(on != inverted));
  };
  tile.reset = [c, p] { return c->notifier(*p).reset(); };
  watch(provider, [this, checked, inverted](bool value) {
    *checked = value != inverted;
    Q_EMIT tilesChanged();
  });
  return checked;
}

template <typename P, typename T>
void SettingsOverviewViewModel::addChoice(const QString& id, const P& provider,
                                          std::vector<T> choices, std::function<QString(T)> code,
                                          std::function<QString(T, const Translations&)> present,
                                          std::function<QCoro::Task<>(T)> store) {
  auto current = std::make_shared<T>();
  Tile& tile = addTile(id);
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
    return QVariantMap{
        {QStringLiteral("subtitle"), translations_ ? present(*current, *translations_) : QString()},
        {QStringLiteral("choices"), list},
        {QStringLiteral("resettable"), resettable}};
  };
  tile.choose = [c, p, choices, code, store](QString wanted) -> QCoro::Task<> {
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
      tile.reset = [c, p] { return c->notifier(*p).reset(); };
    }
  }
  watch(provider, [this, current](const T& value) {
    *current = value;
    Q_EMIT tilesChanged();
  });
}

template <typename P>
void SettingsOverviewViewModel::addValue(const QString& id, const P& provider, bool port) {
  auto text = std::make_shared<QString>();
  Tile& tile = addTile(id);
  ProviderContainer* c = &container();
  const P* p = &provider;
  tile.describe = [text, port] {
    return QVariantMap{{QStringLiteral("subtitle"), *text},
                       {QStringLiteral("text"), *text},
                       {QStringLiteral("digitsOnly"), port}};
  };
  tile.submit = [c, p, port](QString input) -> QCoro::Task<> {
    if constexpr (std::is_same_v<typename P::State, QString>) {
      return discard(c->notifier(*p).update(input));
    } else {
      (void)port;
      const auto value = portOfInput(input);
      if (!value) return done();
      return discard(c->notifier(*p).update(*value));
    }
  };
  tile.reset = [c, p] { return c->notifier(*p).reset(); };
  watch(provider, [this, text](const typename P::State& value) {
    if constexpr (std::is_same_v<typename P::State, QString>) {
      *text = value;
    } else {
      *text = QString::number(value);
    }
    Q_EMIT tilesChanged();
  });
}

void SettingsOverviewViewModel::addSliderTile() {
  auto interval = std::make_shared<std::chrono::milliseconds>();
  Tile& tile = addTile(QStringLiteral("urlTestInterval"));
  ProviderContainer* c = &container();
  tile.describe = [this, interval] {
    return QVariantMap{{QStringLiteral("subtitle"), approximateDuration(*interval, language_)},
                       {QStringLiteral("start"), urlTestSliderStart(*interval)}};
  };
  tile.slide = [c](double position) {
    return discard(
        c->notifier(ConfigOptions::urlTestInterval).update(urlTestIntervalOfSlider(position)));
  };
  tile.reset = [c] { return c->notifier(ConfigOptions::urlTestInterval).reset(); };
  watch(ConfigOptions::urlTestInterval, [this, interval](std::chrono::milliseconds value) {
    *interval = value;
    Q_EMIT tilesChanged();
  });
}

void SettingsOverviewViewModel::addNavigationTiles() {
  auto mode = std::make_shared<PerAppProxyMode>(PerAppProxyMode::off);
  Tile& perApp = addTile(QStringLiteral("perAppProxy"));
  perApp.describe = [this, mode] {
    return QVariantMap{
        {QStringLiteral("checked"), *mode != PerAppProxyMode::off},
        {QStringLiteral("enabled"), true},
        {QStringLiteral("subtitle"),
         translations_ ? translations_->settings().network().tileSubtitleEmpty() : QString()}};
  };
  perApp.toggle = [this](bool on) { return applyPerApp(perAppSwitchToggled(on)); };
  watch(Preferences::perAppProxyMode, [this, mode](PerAppProxyMode value) {
    *mode = value;
    Q_EMIT tilesChanged();
  });

  auto viaVpn = std::make_shared<qsizetype>(0);
  auto direct = std::make_shared<qsizetype>(0);
  Tile& exceptions = addTile(QStringLiteral("vpnExceptions"));
  exceptions.describe = [this, viaVpn, direct] {
    QString subtitle;
    if (translations_) {
      const auto& texts = translations_->settings().vpnExceptions();
      subtitle = *viaVpn > 0 || *direct > 0
                     ? texts.tileSubtitleSummary(QString::number(*viaVpn), QString::number(*direct))
                     : texts.tileSubtitleEmpty();
    }
    return QVariantMap{{QStringLiteral("subtitle"), subtitle}};
  };
  watch(VpnExceptions::includeItems, [this, viaVpn](const QStringList& items) {
    *viaVpn = items.size();
    Q_EMIT tilesChanged();
  });
  watch(VpnExceptions::items, [this, direct](const QStringList& items) {
    *direct = items.size();
    Q_EMIT tilesChanged();
  });
}

void SettingsOverviewViewModel::bind() {
  watch(translationsProvider, [this](const std::shared_ptr<const Translations>& t) {
    translations_ = t;
    language_ = languageCode(t->locale());
    Q_EMIT tilesChanged();
  });
  ProviderContainer* c = &container();

  // General.
  addChoice<decltype(themePreferencesProvider), AppThemeMode>(
      QStringLiteral("themeMode"), themePreferencesProvider,
      {kAppThemeModes.begin(), kAppThemeModes.end()}, appThemeModeName, presentAppThemeMode,
      [c](AppThemeMode mode) {
        return c->notifier(themePreferencesProvider).changeThemeMode(mode);
      });
  addSwitch(QStringLiteral("blockAds"), ConfigOptions::blockAds);
  addSwitch(QStringLiteral("quitOnClose"), Preferences::quitOnClose);
  const auto autoIp = addSwitch(QStringLiteral("autoCheckIp"), Preferences::autoCheckIp);
  addSwitch(QStringLiteral("showCountryFlag"), Preferences::showCountryFlagInTray);
  Tile& flag = *tiles_[QStringLiteral("showCountryFlag")];
  flag.describe = [inner = flag.describe, autoIp] {
    QVariantMap shown = inner();
    shown[QStringLiteral("enabled")] = *autoIp;
    return shown;
  };

  auto autoStart = std::make_shared<AsyncValue<bool>>(AsyncValue<bool>::loading());
  Tile& start = addTile(QStringLiteral("autoStart"));
  start.describe = [autoStart] {
    const bool* on = autoStart->valueOrNull();
    return QVariantMap{{QStringLiteral("checked"), on && *on},
                       {QStringLiteral("enabled"), on != nullptr}};
  };
  start.toggle = [c](bool on) {
    auto& notifier = c->notifier(autoStartNotifierProvider);
    return on ? notifier.enable() : notifier.disable();
  };
  watch(autoStartNotifierProvider, [this, autoStart](const AsyncValue<bool>& value) {
    *autoStart = value;
    Q_EMIT tilesChanged();
  });
  addSwitch(QStringLiteral("autoCheckForUpdates"), Preferences::autoCheckForUpdates);

  // Route options.
  addChoice<decltype(ConfigOptions::region), Region>(
      QStringLiteral("region"), ConfigOptions::region, {kAllRegions.begin(), kAllRegions.end()},
      regionName,
      [](Region region, const Translations& t) {
        return presentRegion(region, [&t](const QString& key) {
          const auto value = t[key];
          return value ? value->text() : QString();
        });
      },
      // A new region also brings its own default direct DNS address.
      [c](Region region) { return changeRegion(*c, region); });
  addNavigationTiles();
  addSwitch(QStringLiteral("bypassLan"), ConfigOptions::bypassLan);
  addValue(QStringLiteral("directDns"), ConfigOptions::directDnsAddress, false);

  // Advanced.
  addChoice<decltype(ConfigOptions::logLevel), LogLevel>(
      QStringLiteral("logLevel"), ConfigOptions::logLevel,
      {kLogLevelChoices.begin(), kLogLevelChoices.end()}, logLevelName,
      [](LogLevel level, const Translations&) { return upper(level); });
  // The switch shows whether the memory limit applies: the negation of the stored value.
  addSwitch(QStringLiteral("memoryLimit"), Preferences::disableMemoryLimit, true);
  addValue(QStringLiteral("connectionTestUrl"), ConfigOptions::connectionTestUrl, false);
  addSliderTile();
  addChoice<decltype(ConfigOptions::serviceMode), ServiceMode>(
      QStringLiteral("serviceMode"), ConfigOptions::serviceMode,
      {ServiceMode::proxy, ServiceMode::systemProxy, ServiceMode::tun},
      [](ServiceMode mode) { return key(mode); },
      [](ServiceMode mode, const Translations& t) { return present(mode, t); });
  addSwitch(QStringLiteral("strictRoute"), ConfigOptions::strictRoute);
  // The engine runs one TUN stack (the user-space one): the choice offers only what exists.
  addChoice<decltype(ConfigOptions::tunImplementation), TunImplementation>(
      QStringLiteral("tunImplementation"), ConfigOptions::tunImplementation,
      {TunImplementation::gvisor}, [](TunImplementation value) { return name(value); },
      [](TunImplementation value, const Translations&) { return name(value); });
  addValue(QStringLiteral("mixedPort"), ConfigOptions::mixedPort, true);
  addValue(QStringLiteral("tproxyPort"), ConfigOptions::tproxyPort, true);
  addValue(QStringLiteral("localDnsPort"), ConfigOptions::localDnsPort, true);

  watch(microsoftStoreLoopbackFixProvider, [this](const AsyncValue<bool>& state) {
    const bool* applied = state.valueOrNull();
    const bool missing = applied && !*applied && !state.hasError();
    if (missing == loopbackFixMissing_) return;
    loopbackFixMissing_ = missing;
    Q_EMIT loopbackFixMissingChanged();
  });
}

QVariantMap SettingsOverviewViewModel::tiles() const {
  QVariantMap all;
  for (const auto& [id, tile] : tiles_) all.insert(id, tile->describe());
  return all;
}

const SettingsOverviewViewModel::Tile* SettingsOverviewViewModel::tile(const QString& id) const {
  const auto it = tiles_.find(id);
  return it == tiles_.end() ? nullptr : it->second.get();
}

QCoro::Task<> SettingsOverviewViewModel::toggleTask(QString id, bool on) {
  if (const Tile* t = tile(id)) return runIfSet(t->toggle, on);
  return done();
}

QCoro::Task<> SettingsOverviewViewModel::chooseTask(QString id, QString code) {
  if (const Tile* t = tile(id)) return runIfSet(t->choose, std::move(code));
  return done();
}

QCoro::Task<> SettingsOverviewViewModel::submitInputTask(QString id, QString text) {
  if (const Tile* t = tile(id)) return runIfSet(t->submit, std::move(text));
  return done();
}

QCoro::Task<> SettingsOverviewViewModel::submitSliderTask(QString id, double position) {
  if (const Tile* t = tile(id)) return runIfSet(t->slide, position);
  return done();
}

QCoro::Task<> SettingsOverviewViewModel::resetTask(QString id) {
  if (const Tile* t = tile(id)) return runIfSet(t->reset);
  return done();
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

void SettingsOverviewViewModel::toggle(const QString& id, bool on) {
  if (isBound()) fireAndForget(toggleTask(id, on));
}
void SettingsOverviewViewModel::choose(const QString& id, const QString& code) {
  if (isBound()) fireAndForget(chooseTask(id, code));
}
void SettingsOverviewViewModel::submitInput(const QString& id, const QString& text) {
  if (isBound()) fireAndForget(submitInputTask(id, text));
}
void SettingsOverviewViewModel::submitSlider(const QString& id, double position) {
  if (isBound()) fireAndForget(submitSliderTask(id, position));
}
void SettingsOverviewViewModel::resetValue(const QString& id) {
  if (isBound()) fireAndForget(resetTask(id));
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
