#pragma once

#include "core/model/optional_range.h"
#include "core/model/region.h"
#include "core/preferences/per_app_proxy_mode.h"
#include "core/preferences/preferences_notifier.h"
#include "core/state/async_provider.h"
#include "features/config_option/data/secure_option_notifier.h"
#include "singbox/model/singbox_config_option.h"

#include <QStringList>

#include <chrono>
#include <vector>

namespace velmorin {

struct ConfigOptionPreference;

/// The engine options: 51 preference providers (43 in the preference store, the eight WARP
/// account values in the secure store) and the record they assemble into, together with the
/// per-app routing choice and the VPN exceptions. All stay alive for the run.
///
/// Each entry reads as its default when nothing usable is stored; update() refuses a value its
/// validator rejects; reset() removes the stored value and rebuilds the entry.
///
///   co_await container.notifier(ConfigOptions::mixedPort).update(2080);
///   SingboxConfigOption o = co_await container.future(ConfigOptions::singboxConfigOptions);
struct ConfigOptions {
  template <typename T, typename P = T>
  using Option = typename PreferencesNotifier<T, P>::Provider;
  using Secret = SecureOptionNotifier::Provider;

  static const Option<Region, QString> region;  // "region", other
  static const Option<bool> blockAds;           // "block-ads", true
  /// "service-mode", systemProxy; any text that is no key reads as systemProxy.
  static const Option<ServiceMode, QString> serviceMode;
  static const Option<LogLevel, QString> logLevel;  // "log-level", warn
  static const Option<bool> resolveDestination;     // false
  static const Option<IPv6Mode, QString> ipv6Mode;  // "ipv6-mode", disable
  static const Option<QString> remoteDnsAddress;    // udp://<resolver>, not blank
  static const Option<DomainStrategy, QString> remoteDnsDomainStrategy;  // auto
  /// "direct-dns-address": its default is the resolver of the region read when the entry is
  /// built (also after a reset); not blank.
  static const Option<QString> directDnsAddress;
  static const Option<DomainStrategy, QString> directDnsDomainStrategy;  // auto
  static const Option<qint64> mixedPort;                                 // 12334, a port
  static const Option<qint64> tproxyPort;                                // 12335, a port
  static const Option<qint64> localDnsPort;                              // 16450, a port
  static const Option<TunImplementation, QString> tunImplementation;     // gvisor
  static const Option<qint64> mtu;                                       // 9000
  static const Option<bool> strictRoute;                                 // true
  /// "connection-test-url": not blank and a URL; stored and read trimmed.
  static const Option<QString> connectionTestUrl;
  static const Option<std::chrono::milliseconds, qint64> urlTestInterval;  // whole s, 60000 s
  static const Option<bool> enableClashApi;                                // true
  static const Option<qint64> clashApiPort;                                // 16756, a port
  static const Option<bool> bypassLan;                                     // true
  static const Option<bool> allowConnectionFromLan;                        // false
  static const Option<bool> enableFakeDns;                                 // false
  static const Option<bool> enableDnsRouting;                              // true
  static const Option<bool> independentDnsCache;                           // true
  static const Option<bool> enableMux;                                     // false
  static const Option<bool> muxPadding;                                    // false
  static const Option<qint64> muxMaxStreams;                               // 8, greater than 0
  static const Option<MuxProtocol, QString> muxProtocol;                   // h2mux
  static const Option<bool> enableTlsFragment;                             // false
  static const Option<OptionalRange, QString> tlsFragmentSize;             // 10-30
  static const Option<OptionalRange, QString> tlsFragmentSleep;            // 2-8
  static const Option<bool> enableTlsMixedSniCase;                         // false
  static const Option<bool> enableTlsPadding;                              // false
  static const Option<OptionalRange, QString> tlsPaddingSize;              // 1-1500
  static const Option<bool> enableWarp;                                    // false
  static const Option<WarpDetourMode, QString> warpDetourMode;             // proxyOverWarp, by name
  static const Secret warpWireguardConfig;                     // "warp-wireguard-config"
  static const Secret warpLicenseKey;                          // "warp-license-key"
  static const Secret warpAccountId;                           // "warp-account-id"
  static const Secret warpAccessToken;                         // "warp-access-token"
  static const Option<QString> warpCleanIp;                    // "auto"
  static const Option<qint64> warpPort;                        // 0 (fails its validator: a port)
  static const Option<OptionalRange, QString> warpNoise;       // 1-3, empty allowed
  static const Option<OptionalRange, QString> warpNoiseSize;   // 10-30, empty allowed
  static const Option<OptionalRange, QString> warpNoiseDelay;  // 10-30, empty allowed
  static const Option<QString> warpNoiseMode;                  // "m6"
  static const Secret warp2WireguardConfig;                    // "warp2-wireguard-config"
  static const Secret warp2LicenseKey;                         // "warp2s-license-key" (kept as is)
  static const Secret warp2AccountId;                          // "warp2-account-id"
  static const Secret warp2AccessToken;                        // "warp2-access-token"

  /// The assembled record (name "ConfigOptions.singboxConfigOptions"), rebuilt on every change
  /// of an entry, the per-app mode or list, or the VPN exceptions.
  static const FutureProvider<SingboxConfigOption> singboxConfigOptions;

  /// The 48 options of the clipboard export and import, in export order, and the nine keys an
  /// anonymous export leaves out (config_option_preferences.h).
  static const std::vector<ConfigOptionPreference>& preferences();
  static const QStringList& privatePreferencesKeys();

  /// The service's own sites and servers, always sent past the tunnel (a build setting).
  static QStringList builtInBypassList();
  /// The default of "direct-dns-address" in `region`.
  static QString directDnsAddressFor(Region region);
  /// The rules of the record, in this order: the built-in bypass rules; the per-app rule (when
  /// the mode is not off and the list names a usable program); then, while the exceptions are
  /// enabled, the "always via VPN" rules and the "always direct" rules. Program names that
  /// contain "," cannot be told apart in the rule and are left out with a warning; blank ones
  /// are skipped.
  static std::vector<SingboxRule> assembleRules(PerAppProxyMode mode, const QStringList& perAppList,
                                                bool exceptionsEnabled,
                                                const QStringList& includeItems,
                                                const QStringList& items);
};

}  // namespace velmorin
