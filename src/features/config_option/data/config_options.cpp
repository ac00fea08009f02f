#include "features/config_option/data/config_options.h"

#include "build_settings.h"
#include "core/preferences/per_app_proxy_list.h"
#include "core/storage/secure_storage.h"
#include "core/utils/validators.h"
#include "features/vpn_exceptions/data/vpn_exceptions.h"
#include "features/vpn_exceptions/model/vpn_exception_entry.h"

#include <stdexcept>

namespace velmorin {
namespace {

using Store = std::shared_ptr<PreferenceStore>;
using std::chrono::seconds;

// A stored name or key that matches no value: the read fails and gives the default.
template <typename E>
E require(std::optional<E> value, const QString& stored) {
  if (!value) throw std::invalid_argument("no value is stored as [" + stored.toStdString() + "]");
  return *value;
}

bool notBlank(const QString& text) { return !text.trimmed().isEmpty(); }
bool validPort(const qint64& port) { return isPort(QString::number(port)); }

template <typename T>
PreferencesEntry<T> plain(const Store& store, const char* key, T defaultValue,
                          typename PreferencesEntry<T>::Validator validator = {}) {
  return PreferencesEntry<T>(store, QString::fromLatin1(key), std::move(defaultValue), {}, {},
                             std::move(validator));
}

// An enumeration stored as a text: `fromText` reads it, `toText` writes it.
template <typename E>
PreferencesEntry<E, QString> enumeration(const Store& store, const char* key, E defaultValue,
                                         std::optional<E> (*fromText)(const QString&),
                                         QString (*toText)(E)) {
  return PreferencesEntry<E, QString>(
      store, QString::fromLatin1(key), defaultValue,
      [fromText](const QString& text) { return require(fromText(text), text); },
      [toText](const E& value) { return toText(value); });
}

PreferencesEntry<OptionalRange, QString> range(const Store& store, const char* key,
                                               OptionalRange defaultValue, bool allowEmpty) {
  return PreferencesEntry<OptionalRange, QString>(
      store, QString::fromLatin1(key), defaultValue,
      [allowEmpty](const QString& text) { return OptionalRange::parse(text, allowEmpty); },
      [](const OptionalRange& value) { return value.format(); });
}

QString serviceModeKey(ServiceMode mode) { return key(mode); }
QString ipv6ModeKey(IPv6Mode mode) { return key(mode); }
QString domainStrategyKey(DomainStrategy strategy) { return key(strategy); }
QString tunImplementationName(TunImplementation value) { return name(value); }
QString muxProtocolName(MuxProtocol value) { return name(value); }
QString warpDetourModeName(WarpDetourMode value) { return name(value); }

QString generalResolver() { return QString::fromLatin1(settings::kDnsResolverIpv4); }

}  // namespace

QStringList ConfigOptions::builtInBypassList() {
  return QString::fromLatin1(settings::kBuiltInBypassList).split(u',', Qt::SkipEmptyParts);
}

QString ConfigOptions::directDnsAddressFor(Region region) {
  switch (region) {
    case Region::cn: return QString::fromLatin1(settings::kDnsResolverCnIpv4);
    case Region::ru: return QString::fromLatin1(settings::kDnsResolverRuIpv4);
    default: return generalResolver();
  }
}

ConfigOptions::ConfigOptions(std::shared_ptr<PreferenceStore> s,
                             std::shared_ptr<SecureStorage> secure,
                             PerAppProxyModeNotifier& perAppProxyMode,
                             PerAppProxyList& perAppProxyList, VpnExceptions& vpnExceptions,
                             QObject* parent)
    : QObject(parent),
      region(enumeration(s, "region", Region::other, regionFromName, regionName)),
      blockAds(plain(s, "block-ads", true)),
      // Any text that is no service mode (an older form included) reads as the system proxy.
      serviceMode(PreferencesEntry<ServiceMode, QString>(
          s, QStringLiteral("service-mode"), ServiceMode::systemProxy,
          [](const QString& text) {
            return serviceModeFromKey(text).value_or(ServiceMode::systemProxy);
          },
          serviceModeKey)),
      logLevel(enumeration(s, "log-level", LogLevel::warn, logLevelFromName, logLevelName)),
      resolveDestination(plain(s, "resolve-destination", false)),
      ipv6Mode(enumeration(s, "ipv6-mode", IPv6Mode::disable, ipv6ModeFromKey, ipv6ModeKey)),
      remoteDnsAddress(plain(s, "remote-dns-address", QStringLiteral("udp://") + generalResolver(),
                             notBlank)),
      remoteDnsDomainStrategy(enumeration(s, "remote-dns-domain-strategy",
                                          DomainStrategy::automatic, domainStrategyFromKey,
                                          domainStrategyKey)),
      directDnsAddress(Option<QString>::EntryFactory([this, s] {
        return plain(s, "direct-dns-address", directDnsAddressFor(region.state()), notBlank);
      })),
      directDnsDomainStrategy(enumeration(s, "direct-dns-domain-strategy",
                                          DomainStrategy::automatic, domainStrategyFromKey,
                                          domainStrategyKey)),
      mixedPort(plain<qint64>(s, "mixed-port", 12334, validPort)),
      tproxyPort(plain<qint64>(s, "tproxy-port", 12335, validPort)),
      localDnsPort(plain<qint64>(s, "local-dns-port", 16450, validPort)),
      tunImplementation(enumeration(s, "tun-implementation", TunImplementation::gvisor,
                                    tunImplementationFromName, tunImplementationName)),
      mtu(plain<qint64>(s, "mtu", 9000)),
      strictRoute(plain(s, "strict-route", true)),
      // Validated trimmed, so kept trimmed: blanks never reach the engine.
      connectionTestUrl(PreferencesEntry<QString>(
          s, QStringLiteral("connection-test-url"),
          QString::fromLatin1(settings::kConnectionTestUrl),
          [](const QString& text) { return text.trimmed(); },
          [](const QString& text) { return text.trimmed(); },
          [](const QString& text) { return notBlank(text) && isUrl(text); })),
      urlTestInterval(PreferencesEntry<std::chrono::milliseconds, qint64>(
          s, QStringLiteral("url-test-interval"), seconds(60000),
          [](const qint64& stored) { return IntervalInSecondsConverter::fromJson(stored); },
          [](const std::chrono::milliseconds& interval) {
            return IntervalInSecondsConverter::toJson(interval);
          })),
      enableClashApi(plain(s, "enable-clash-api", true)),
      clashApiPort(plain<qint64>(s, "clash-api-port", 16756, validPort)),
      bypassLan(plain(s, "bypass-lan", true)),
      allowConnectionFromLan(plain(s, "allow-connection-from-lan", false)),
      enableFakeDns(plain(s, "enable-fake-dns", false)),
      enableDnsRouting(plain(s, "enable-dns-routing", true)),
      independentDnsCache(plain(s, "independent-dns-cache", true)),
      enableMux(plain(s, "enable-mux", false)),
      muxPadding(plain(s, "mux-padding", false)),
      muxMaxStreams(plain<qint64>(s, "mux-max-streams", 8, [](const qint64& n) { return n > 0; })),
      muxProtocol(enumeration(s, "mux-protocol", MuxProtocol::h2mux, muxProtocolFromName,
                              muxProtocolName)),
      enableTlsFragment(plain(s, "enable-tls-fragment", false)),
      tlsFragmentSize(range(s, "tls-fragment-size", {10, 30}, false)),
      tlsFragmentSleep(range(s, "tls-fragment-sleep", {2, 8}, false)),
      enableTlsMixedSniCase(plain(s, "enable-tls-mixed-sni-case", false)),
      enableTlsPadding(plain(s, "enable-tls-padding", false)),
      tlsPaddingSize(range(s, "tls-padding-size", {1, 1500}, false)),
      enableWarp(plain(s, "enable-warp", false)),
      warpDetourMode(enumeration(s, "warp-detour-mode", WarpDetourMode::proxyOverWarp,
                                 warpDetourModeFromName, warpDetourModeName)),
      warpWireguardConfig(QStringLiteral("warp-wireguard-config"), s, secure),
      warpLicenseKey(QStringLiteral("warp-license-key"), s, secure),
      warpAccountId(QStringLiteral("warp-account-id"), s, secure),
      warpAccessToken(QStringLiteral("warp-access-token"), s, secure),
      warpCleanIp(plain(s, "warp-clean-ip", QStringLiteral("auto"))),
      warpPort(plain<qint64>(s, "warp-port", 0, validPort)),
      warpNoise(range(s, "warp-noise", {1, 3}, true)),
      warpNoiseSize(range(s, "warp-noise-size", {10, 30}, true)),
      warpNoiseDelay(range(s, "warp-noise-delay", {10, 30}, true)),
      warpNoiseMode(plain(s, "warp-noise-mode", QStringLiteral("m6"))),
      warp2WireguardConfig(QStringLiteral("warp2-wireguard-config"), s, secure),
      warp2LicenseKey(QStringLiteral("warp2s-license-key"), s, secure),
      warp2AccountId(QStringLiteral("warp2-account-id"), s, secure),
      warp2AccessToken(QStringLiteral("warp2-access-token"), s, secure),
      perAppProxyMode_(&perAppProxyMode),
      perAppProxyList_(&perAppProxyList),
      vpnExceptions_(&vpnExceptions) {
  std::vector<PreferencesNotifierBase*> watched = entries();
  watched.insert(watched.end(), {&perAppProxyMode, &vpnExceptions.enabled,
                                 &vpnExceptions.includeItems, &vpnExceptions.items});
  for (PreferencesNotifierBase* entry : watched) {
    connect(entry, &PreferencesNotifierBase::stateChanged, this, &ConfigOptions::rebuild);
  }
  connect(&perAppProxyList, &PerAppProxyList::stateChanged, this, &ConfigOptions::rebuild);
  record_ = assemble();
}

ConfigOptions::~ConfigOptions() = default;

std::vector<PreferencesNotifierBase*> ConfigOptions::entries() {
  return {&region,
          &blockAds,
          &serviceMode,
          &logLevel,
          &resolveDestination,
          &ipv6Mode,
          &remoteDnsAddress,
          &remoteDnsDomainStrategy,
          &directDnsAddress,
          &directDnsDomainStrategy,
          &mixedPort,
          &tproxyPort,
          &localDnsPort,
          &tunImplementation,
          &mtu,
          &strictRoute,
          &connectionTestUrl,
          &urlTestInterval,
          &enableClashApi,
          &clashApiPort,
          &bypassLan,
          &allowConnectionFromLan,
          &enableFakeDns,
          &enableDnsRouting,
          &independentDnsCache,
          &enableMux,
          &muxPadding,
          &muxMaxStreams,
          &muxProtocol,
          &enableTlsFragment,
          &tlsFragmentSize,
          &tlsFragmentSleep,
          &enableTlsMixedSniCase,
          &enableTlsPadding,
          &tlsPaddingSize,
          &enableWarp,
          &warpDetourMode,
          &warpWireguardConfig,
          &warpLicenseKey,
          &warpAccountId,
          &warpAccessToken,
          &warpCleanIp,
          &warpPort,
          &warpNoise,
          &warpNoiseSize,
          &warpNoiseDelay,
          &warpNoiseMode,
          &warp2WireguardConfig,
          &warp2LicenseKey,
          &warp2AccountId,
          &warp2AccessToken};
}

std::vector<SingboxRule> ConfigOptions::assembleRules(PerAppProxyMode mode,
                                                      const QStringList& perAppList,
                                                      bool exceptionsEnabled,
                                                      const QStringList& includeItems,
                                                      const QStringList& items) {
  std::vector<SingboxRule> rules = VpnExceptionEntry::buildRules(builtInBypassList());

  if (mode != PerAppProxyMode::off) {
    QStringList programs;
    for (const QString& program : perAppList) {
      if (program.trimmed().isEmpty()) continue;
      if (program.contains(u',')) {
        Logger::of<ConfigOptions>().warning(
            QStringLiteral("per-app entry [%1] contains \",\" and is left out").arg(program));
        continue;
      }
      programs << program;
    }
    if (!programs.isEmpty()) {
      rules.push_back(SingboxRule{.processName = programs.join(u','),
                                  .invert = mode == PerAppProxyMode::include,
                                  .outbound = RuleOutbound::bypass});
    }
  }

  if (exceptionsEnabled) {
    for (auto&& rule : VpnExceptionEntry::buildProxyRules(includeItems)) rules.push_back(rule);
    for (auto&& rule : VpnExceptionEntry::buildRules(items)) rules.push_back(rule);
  }
  return rules;
}

SingboxConfigOption ConfigOptions::assemble() const {
  SingboxWarpOption warp{.enable = enableWarp.state(),
                         .mode = warpDetourMode.state(),
                         .cleanIp = warpCleanIp.state(),
                         .cleanPort = warpPort.state(),
                         .noise = warpNoise.state(),
                         .noiseSize = warpNoiseSize.state(),
                         .noiseDelay = warpNoiseDelay.state(),
                         .noiseMode = warpNoiseMode.state()};
  SingboxWarpOption warp2 = warp;
  warp.wireguardConfig = warpWireguardConfig.state();
  warp.licenseKey = warpLicenseKey.state();
  warp.accountId = warpAccountId.state();
  warp.accessToken = warpAccessToken.state();
  warp2.wireguardConfig = warp2WireguardConfig.state();
  warp2.licenseKey = warp2LicenseKey.state();
  warp2.accountId = warp2AccountId.state();
  warp2.accessToken = warp2AccessToken.state();

  const PerAppProxyMode mode = perAppProxyMode_ ? perAppProxyMode_->state() : PerAppProxyMode::off;
  const QStringList programs = perAppProxyList_ ? perAppProxyList_->state() : QStringList();
  const bool exceptions = vpnExceptions_ && vpnExceptions_->enabled.state();
  const QStringList includeItems = exceptions ? vpnExceptions_->includeItems.state() : QStringList();
  const QStringList items = exceptions ? vpnExceptions_->items.state() : QStringList();

  return SingboxConfigOption{
      .region = regionName(region.state()),
      .blockAds = blockAds.state(),
      .executeConfigAsIs = false,
      .logLevel = logLevel.state(),
      .resolveDestination = resolveDestination.state(),
      .ipv6Mode = ipv6Mode.state(),
      .remoteDnsAddress = remoteDnsAddress.state(),
      .remoteDnsDomainStrategy = remoteDnsDomainStrategy.state(),
      .directDnsAddress = directDnsAddress.state(),
      .directDnsDomainStrategy = directDnsDomainStrategy.state(),
      .mixedPort = mixedPort.state(),
      .tproxyPort = tproxyPort.state(),
      .localDnsPort = localDnsPort.state(),
      .tunImplementation = tunImplementation.state(),
      .mtu = mtu.state(),
      .strictRoute = strictRoute.state(),
      .connectionTestUrl = connectionTestUrl.state().trimmed(),
      .urlTestInterval = urlTestInterval.state(),
      .enableClashApi = enableClashApi.state(),
      .clashApiPort = clashApiPort.state(),
      .enableTun = serviceMode.state() == ServiceMode::tun,
      .setSystemProxy = serviceMode.state() == ServiceMode::systemProxy,
      .bypassLan = bypassLan.state(),
      .allowConnectionFromLan = allowConnectionFromLan.state(),
      .enableFakeDns = enableFakeDns.state(),
      .enableDnsRouting = enableDnsRouting.state(),
      .independentDnsCache = independentDnsCache.state(),
      .rules = assembleRules(mode, programs, exceptions, includeItems, items),
      .mux = SingboxMuxOption{.enable = enableMux.state(),
                              .padding = muxPadding.state(),
                              .maxStreams = muxMaxStreams.state(),
                              .protocol = muxProtocol.state()},
      .tlsTricks = SingboxTlsTricks{.enableFragment = enableTlsFragment.state(),
                                    .fragmentSize = tlsFragmentSize.state(),
                                    .fragmentSleep = tlsFragmentSleep.state(),
                                    .mixedSniCase = enableTlsMixedSniCase.state(),
                                    .enablePadding = enableTlsPadding.state(),
                                    .paddingSize = tlsPaddingSize.state()},
      .warp = warp,
      .warp2 = warp2,
  };
}

void ConfigOptions::rebuild() {
  SingboxConfigOption next = assemble();
  if (next == record_) return;
  record_ = std::move(next);
  Q_EMIT singboxConfigOptionsChanged();
}

}  // namespace velmorin
