#include "features/config_option/data/config_options.h"

#include "build_settings.h"
#include "core/preferences/per_app_proxy_list.h"
#include "core/utils/validators.h"
#include "features/vpn_exceptions/data/vpn_exceptions.h"
#include "features/vpn_exceptions/model/vpn_exception_entry.h"

#include <stdexcept>

namespace velmorin {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

template <typename T, typename P = T>
using Option = ConfigOptions::Option<T, P>;

// A stored name or key that matches no value: the read fails and gives the default.
template <typename E>
E require(std::optional<E> value, const QString& stored) {
  if (!value) throw std::invalid_argument("no value is stored as [" + stored.toStdString() + "]");
  return *value;
}

bool notBlank(const QString& text) { return !text.trimmed().isEmpty(); }
bool validPort(const qint64& port) { return isPort(QString::number(port)); }

template <typename T>
Option<T> plain(const char* key, T defaultValue,
                typename PreferencesEntry<T>::Validator validator = {}) {
  return PreferencesNotifier<T>::create(QString::fromLatin1(key), std::move(defaultValue),
                                        {.validator = std::move(validator)});
}

// An enumeration stored as a text: `fromText` reads it, `toText` writes it.
template <typename E>
Option<E, QString> enumeration(const char* key, E defaultValue,
                               std::optional<E> (*fromText)(const QString&), QString (*toText)(E)) {
  return PreferencesNotifier<E, QString>::create(
      QString::fromLatin1(key), defaultValue,
      {.mapFrom = [fromText](const QString& text) { return require(fromText(text), text); },
       .mapTo = [toText](const E& value) { return toText(value); }});
}

Option<OptionalRange, QString> range(const char* key, OptionalRange defaultValue, bool allowEmpty) {
  return PreferencesNotifier<OptionalRange, QString>::create(
      QString::fromLatin1(key), defaultValue,
      {.mapFrom =
           [allowEmpty](const QString& text) { return OptionalRange::parse(text, allowEmpty); },
       .mapTo = [](const OptionalRange& value) { return value.format(); }});
}

QString ipv6ModeKey(IPv6Mode mode) { return key(mode); }
QString domainStrategyKey(DomainStrategy strategy) { return key(strategy); }
QString tunImplementationName(TunImplementation value) { return name(value); }
QString muxProtocolName(MuxProtocol value) { return name(value); }
QString warpDetourModeName(WarpDetourMode value) { return name(value); }

/// A resolver of the engine options' defaults: its address, with the port unless 53.
QString engineResolver(const char* address) {
  QString resolver = QString::fromLatin1(address);
  if (settings::kEngineDnsPort != 53)
    resolver += QLatin1Char(':') + QString::number(settings::kEngineDnsPort);
  return resolver;
}

QString generalResolver() { return engineResolver(settings::kDnsResolverIpv4); }

QCoro::Task<SingboxConfigOption> assembleRecord(Ref ref);

}  // namespace

using CO = ConfigOptions;

const Option<Region, QString> CO::region =
    enumeration("region", Region::other, regionFromName, regionName);
const Option<bool> CO::blockAds = plain("block-ads", true);
const Option<ServiceMode, QString> CO::serviceMode =
    PreferencesNotifier<ServiceMode, QString>::create(
        QStringLiteral("service-mode"), ServiceMode::systemProxy,
        {.mapFrom =
             [](const QString& text) {
               return serviceModeFromKey(text).value_or(ServiceMode::systemProxy);
             },
         .mapTo = [](const ServiceMode& mode) { return key(mode); }});
const Option<LogLevel, QString> CO::logLevel =
    enumeration("log-level", LogLevel::warn, logLevelFromName, logLevelName);
const Option<bool> CO::resolveDestination = plain("resolve-destination", false);
const Option<IPv6Mode, QString> CO::ipv6Mode =
    enumeration("ipv6-mode", IPv6Mode::disable, ipv6ModeFromKey, ipv6ModeKey);
const Option<QString> CO::remoteDnsAddress =
    plain("remote-dns-address", QStringLiteral("udp://") + generalResolver(), notBlank);
const Option<DomainStrategy, QString> CO::remoteDnsDomainStrategy =
    enumeration("remote-dns-domain-strategy", DomainStrategy::automatic, domainStrategyFromKey,
                domainStrategyKey);
const Option<QString> CO::directDnsAddress = PreferencesNotifier<QString>::create(
    QStringLiteral("direct-dns-address"), generalResolver(),
    {.validator = notBlank, .defaultValueFunction = [](Ref& ref) -> std::optional<QString> {
       return directDnsAddressFor(ref.read(ConfigOptions::region));
     }});
const Option<DomainStrategy, QString> CO::directDnsDomainStrategy =
    enumeration("direct-dns-domain-strategy", DomainStrategy::automatic, domainStrategyFromKey,
                domainStrategyKey);
const Option<qint64> CO::mixedPort = plain<qint64>("mixed-port", 12334, validPort);
const Option<qint64> CO::tproxyPort = plain<qint64>("tproxy-port", 12335, validPort);
const Option<qint64> CO::localDnsPort = plain<qint64>("local-dns-port", 16450, validPort);
const Option<TunImplementation, QString> CO::tunImplementation =
    enumeration("tun-implementation", TunImplementation::gvisor, tunImplementationFromName,
                tunImplementationName);
const Option<qint64> CO::mtu = plain<qint64>("mtu", 9000);
const Option<bool> CO::strictRoute = plain("strict-route", true);
// Validated trimmed, so kept trimmed: blanks never reach the engine.
const Option<QString> CO::connectionTestUrl = PreferencesNotifier<QString>::create(
    QStringLiteral("connection-test-url"), QString::fromLatin1(settings::kConnectionTestUrl),
    {.mapFrom = [](const QString& text) { return text.trimmed(); },
     .mapTo = [](const QString& text) { return text.trimmed(); },
     .validator = [](const QString& text) { return notBlank(text) && isUrl(text); }});
const Option<milliseconds, qint64> CO::urlTestInterval =
    PreferencesNotifier<milliseconds, qint64>::create(
        QStringLiteral("url-test-interval"), seconds(60000),
        {.mapFrom =
             [](const qint64& stored) { return IntervalInSecondsConverter::fromJson(stored); },
         .mapTo =
             [](const milliseconds& interval) {
               return IntervalInSecondsConverter::toJson(interval);
             }});
const Option<bool> CO::enableClashApi = plain("enable-clash-api", true);
const Option<qint64> CO::clashApiPort = plain<qint64>("clash-api-port", 16756, validPort);
const Option<bool> CO::bypassLan = plain("bypass-lan", true);
const Option<bool> CO::allowConnectionFromLan = plain("allow-connection-from-lan", false);
const Option<bool> CO::enableFakeDns = plain("enable-fake-dns", false);
const Option<bool> CO::enableDnsRouting = plain("enable-dns-routing", true);
const Option<bool> CO::independentDnsCache = plain("independent-dns-cache", true);
const Option<bool> CO::enableMux = plain("enable-mux", false);
const Option<bool> CO::muxPadding = plain("mux-padding", false);
const Option<qint64> CO::muxMaxStreams =
    plain<qint64>("mux-max-streams", 8, [](const qint64& n) { return n > 0; });
const Option<MuxProtocol, QString> CO::muxProtocol =
    enumeration("mux-protocol", MuxProtocol::h2mux, muxProtocolFromName, muxProtocolName);
const Option<bool> CO::enableTlsFragment = plain("enable-tls-fragment", false);
const Option<OptionalRange, QString> CO::tlsFragmentSize =
    range("tls-fragment-size", {10, 30}, false);
const Option<OptionalRange, QString> CO::tlsFragmentSleep =
    range("tls-fragment-sleep", {2, 8}, false);
const Option<bool> CO::enableTlsMixedSniCase = plain("enable-tls-mixed-sni-case", false);
const Option<bool> CO::enableTlsPadding = plain("enable-tls-padding", false);
const Option<OptionalRange, QString> CO::tlsPaddingSize =
    range("tls-padding-size", {1, 1500}, false);
const Option<bool> CO::enableWarp = plain("enable-warp", false);
const Option<WarpDetourMode, QString> CO::warpDetourMode = enumeration(
    "warp-detour-mode", WarpDetourMode::proxyOverWarp, warpDetourModeFromName, warpDetourModeName);
const CO::Secret CO::warpWireguardConfig = SecureOptionNotifier::create("warp-wireguard-config");
const CO::Secret CO::warpLicenseKey = SecureOptionNotifier::create("warp-license-key");
const CO::Secret CO::warpAccountId = SecureOptionNotifier::create("warp-account-id");
const CO::Secret CO::warpAccessToken = SecureOptionNotifier::create("warp-access-token");
const Option<QString> CO::warpCleanIp = plain("warp-clean-ip", QStringLiteral("auto"));
const Option<qint64> CO::warpPort = plain<qint64>("warp-port", 0, validPort);
const Option<OptionalRange, QString> CO::warpNoise = range("warp-noise", {1, 3}, true);
const Option<OptionalRange, QString> CO::warpNoiseSize = range("warp-noise-size", {10, 30}, true);
const Option<OptionalRange, QString> CO::warpNoiseDelay = range("warp-noise-delay", {10, 30}, true);
const Option<QString> CO::warpNoiseMode = plain("warp-noise-mode", QStringLiteral("m6"));
const CO::Secret CO::warp2WireguardConfig = SecureOptionNotifier::create("warp2-wireguard-config");
const CO::Secret CO::warp2LicenseKey = SecureOptionNotifier::create("warp2s-license-key");
const CO::Secret CO::warp2AccountId = SecureOptionNotifier::create("warp2-account-id");
const CO::Secret CO::warp2AccessToken = SecureOptionNotifier::create("warp2-access-token");

const FutureProvider<SingboxConfigOption> CO::singboxConfigOptions(
    QStringLiteral("ConfigOptions.singboxConfigOptions"), assembleRecord);

QStringList ConfigOptions::builtInBypassList() {
  return QString::fromLatin1(settings::kBuiltInBypassList).split(u',', Qt::SkipEmptyParts);
}

QString ConfigOptions::directDnsAddressFor(Region region) {
  switch (region) {
    case Region::cn:
      return engineResolver(settings::kDnsResolverCnIpv4);
    case Region::ru:
      return engineResolver(settings::kDnsResolverRuIpv4);
    default:
      return generalResolver();
  }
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

namespace {

// Every read watches its provider: a change of any of them assembles the record again.
QCoro::Task<SingboxConfigOption> assembleRecord(Ref ref) {
  SingboxWarpOption warp{.enable = ref.watch(CO::enableWarp),
                         .mode = ref.watch(CO::warpDetourMode),
                         .cleanIp = ref.watch(CO::warpCleanIp),
                         .cleanPort = ref.watch(CO::warpPort),
                         .noise = ref.watch(CO::warpNoise),
                         .noiseSize = ref.watch(CO::warpNoiseSize),
                         .noiseDelay = ref.watch(CO::warpNoiseDelay),
                         .noiseMode = ref.watch(CO::warpNoiseMode)};
  SingboxWarpOption warp2 = warp;
  warp.wireguardConfig = ref.watch(CO::warpWireguardConfig);
  warp.licenseKey = ref.watch(CO::warpLicenseKey);
  warp.accountId = ref.watch(CO::warpAccountId);
  warp.accessToken = ref.watch(CO::warpAccessToken);
  warp2.wireguardConfig = ref.watch(CO::warp2WireguardConfig);
  warp2.licenseKey = ref.watch(CO::warp2LicenseKey);
  warp2.accountId = ref.watch(CO::warp2AccountId);
  warp2.accessToken = ref.watch(CO::warp2AccessToken);

  const PerAppProxyMode mode = ref.watch(Preferences::perAppProxyMode);
  const QStringList programs = ref.watch(perAppProxyListProvider);
  const bool exceptions = ref.watch(VpnExceptions::enabled);
  const QStringList includeItems =
      exceptions ? ref.watch(VpnExceptions::includeItems) : QStringList();
  const QStringList items = exceptions ? ref.watch(VpnExceptions::items) : QStringList();
  const ServiceMode serviceMode = ref.watch(CO::serviceMode);

  co_return SingboxConfigOption{
      .region = regionName(ref.watch(CO::region)),
      .blockAds = ref.watch(CO::blockAds),
      .executeConfigAsIs = false,
      .logLevel = ref.watch(CO::logLevel),
      .resolveDestination = ref.watch(CO::resolveDestination),
      .ipv6Mode = ref.watch(CO::ipv6Mode),
      .remoteDnsAddress = ref.watch(CO::remoteDnsAddress),
      .remoteDnsDomainStrategy = ref.watch(CO::remoteDnsDomainStrategy),
      .directDnsAddress = ref.watch(CO::directDnsAddress),
      .directDnsDomainStrategy = ref.watch(CO::directDnsDomainStrategy),
      .mixedPort = ref.watch(CO::mixedPort),
      .tproxyPort = ref.watch(CO::tproxyPort),
      .localDnsPort = ref.watch(CO::localDnsPort),
      .tunImplementation = ref.watch(CO::tunImplementation),
      .mtu = ref.watch(CO::mtu),
      .strictRoute = ref.watch(CO::strictRoute),
      .connectionTestUrl = ref.watch(CO::connectionTestUrl).trimmed(),
      .urlTestInterval = ref.watch(CO::urlTestInterval),
      .enableClashApi = ref.watch(CO::enableClashApi),
      .clashApiPort = ref.watch(CO::clashApiPort),
      .enableTun = serviceMode == ServiceMode::tun,
      .setSystemProxy = serviceMode == ServiceMode::systemProxy,
      .bypassLan = ref.watch(CO::bypassLan),
      .allowConnectionFromLan = ref.watch(CO::allowConnectionFromLan),
      .enableFakeDns = ref.watch(CO::enableFakeDns),
      .enableDnsRouting = ref.watch(CO::enableDnsRouting),
      .independentDnsCache = ref.watch(CO::independentDnsCache),
      .rules = ConfigOptions::assembleRules(mode, programs, exceptions, includeItems, items),
      .mux = SingboxMuxOption{.enable = ref.watch(CO::enableMux),
                              .padding = ref.watch(CO::muxPadding),
                              .maxStreams = ref.watch(CO::muxMaxStreams),
                              .protocol = ref.watch(CO::muxProtocol)},
      .tlsTricks = SingboxTlsTricks{.enableFragment = ref.watch(CO::enableTlsFragment),
                                    .fragmentSize = ref.watch(CO::tlsFragmentSize),
                                    .fragmentSleep = ref.watch(CO::tlsFragmentSleep),
                                    .mixedSniCase = ref.watch(CO::enableTlsMixedSniCase),
                                    .enablePadding = ref.watch(CO::enableTlsPadding),
                                    .paddingSize = ref.watch(CO::tlsPaddingSize)},
      .warp = warp,
      .warp2 = warp2,
  };
}

}  // namespace

}  // namespace velmorin
