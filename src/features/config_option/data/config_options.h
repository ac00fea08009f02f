#pragma once

#include "core/model/optional_range.h"
#include "core/model/region.h"
#include "core/preferences/per_app_proxy_mode.h"
#include "core/preferences/preferences_notifier.h"
#include "features/config_option/data/secure_option_notifier.h"
#include "singbox/model/singbox_config_option.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <chrono>
#include <memory>
#include <vector>

namespace velmorin {

class PerAppProxyList;
class SecureStorage;
class VpnExceptions;

/// The engine options: 51 stored entries (43 in the preference store, the eight WARP account
/// values in the secure store) and the record they assemble into, together with the per-app
/// routing choice and the VPN exceptions.
///
/// Each entry is a notifier: state() is its value, update() stores a new one (refused when the
/// validator rejects it), reset() removes it and falls back to the default. A stored value that
/// cannot be read as the entry's type reads as the default.
///
///   ConfigOptions options(store, secure, perAppProxyMode, perAppProxyList, vpnExceptions);
///   co_await options.mixedPort.update(2080);
///   options.singboxConfigOptions().toJsonText();   // what the engine receives
///
/// The per-app notifiers and the VPN exceptions must outlive the holder.
class ConfigOptions : public QObject {
  Q_OBJECT
 public:
  template <typename T, typename P = T>
  using Option = PreferencesNotifier<T, P>;
  using PerAppProxyModeNotifier = PreferencesNotifier<PerAppProxyMode, QString>;

  ConfigOptions(std::shared_ptr<PreferenceStore> preferences, std::shared_ptr<SecureStorage> secure,
                PerAppProxyModeNotifier& perAppProxyMode, PerAppProxyList& perAppProxyList,
                VpnExceptions& vpnExceptions, QObject* parent = nullptr);
  ~ConfigOptions() override;

  Option<Region, QString> region;                   // "region", other
  Option<bool> blockAds;                            // "block-ads", true
  Option<ServiceMode, QString> serviceMode;         // "service-mode", systemProxy
  Option<LogLevel, QString> logLevel;               // "log-level", warn
  Option<bool> resolveDestination;                  // "resolve-destination", false
  Option<IPv6Mode, QString> ipv6Mode;               // "ipv6-mode", disable
  Option<QString> remoteDnsAddress;                 // "remote-dns-address", udp://<resolver>
  Option<DomainStrategy, QString> remoteDnsDomainStrategy;  // auto
  /// "direct-dns-address": its default follows the region when it is made and at every reset.
  Option<QString> directDnsAddress;
  Option<DomainStrategy, QString> directDnsDomainStrategy;  // auto
  Option<qint64> mixedPort;                         // "mixed-port", 12334
  Option<qint64> tproxyPort;                        // "tproxy-port", 12335
  Option<qint64> localDnsPort;                      // "local-dns-port", 16450
  Option<TunImplementation, QString> tunImplementation;  // gvisor
  Option<qint64> mtu;                               // "mtu", 9000
  Option<bool> strictRoute;                         // "strict-route", true
  Option<QString> connectionTestUrl;                // "connection-test-url", stored trimmed
  Option<std::chrono::milliseconds, qint64> urlTestInterval;  // whole seconds, 60000 s
  Option<bool> enableClashApi;                      // "enable-clash-api", true
  Option<qint64> clashApiPort;                      // "clash-api-port", 16756
  Option<bool> bypassLan;                           // "bypass-lan", true
  Option<bool> allowConnectionFromLan;              // false
  Option<bool> enableFakeDns;                       // false
  Option<bool> enableDnsRouting;                    // true
  Option<bool> independentDnsCache;                 // true
  Option<bool> enableMux;                           // false
  Option<bool> muxPadding;                          // false
  Option<qint64> muxMaxStreams;                     // 8, greater than 0
  Option<MuxProtocol, QString> muxProtocol;         // h2mux
  Option<bool> enableTlsFragment;                   // false
  Option<OptionalRange, QString> tlsFragmentSize;   // 10-30
  Option<OptionalRange, QString> tlsFragmentSleep;  // 2-8
  Option<bool> enableTlsMixedSniCase;               // false
  Option<bool> enableTlsPadding;                    // false
  Option<OptionalRange, QString> tlsPaddingSize;    // 1-1500
  Option<bool> enableWarp;                          // false
  Option<WarpDetourMode, QString> warpDetourMode;   // proxyOverWarp
  SecureOptionNotifier warpWireguardConfig;         // "warp-wireguard-config"
  SecureOptionNotifier warpLicenseKey;              // "warp-license-key"
  SecureOptionNotifier warpAccountId;               // "warp-account-id"
  SecureOptionNotifier warpAccessToken;             // "warp-access-token"
  Option<QString> warpCleanIp;                      // "warp-clean-ip", "auto"
  Option<qint64> warpPort;                          // "warp-port", 0 (fails its validator)
  Option<OptionalRange, QString> warpNoise;         // 1-3, empty allowed
  Option<OptionalRange, QString> warpNoiseSize;     // 10-30, empty allowed
  Option<OptionalRange, QString> warpNoiseDelay;    // 10-30, empty allowed
  Option<QString> warpNoiseMode;                    // "warp-noise-mode", "m6"
  SecureOptionNotifier warp2WireguardConfig;        // "warp2-wireguard-config"
  SecureOptionNotifier warp2LicenseKey;             // "warp2s-license-key" (sic, kept)
  SecureOptionNotifier warp2AccountId;              // "warp2-account-id"
  SecureOptionNotifier warp2AccessToken;            // "warp2-access-token"

  /// Every entry, in table order (51).
  std::vector<PreferencesNotifierBase*> entries();

  /// The assembled record; follows every change of the entries, the per-app routing and the
  /// VPN exceptions.
  const SingboxConfigOption& singboxConfigOptions() const { return record_; }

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

 Q_SIGNALS:
  /// The assembled record changed.
  void singboxConfigOptionsChanged();

 private:
  SingboxConfigOption assemble() const;
  void rebuild();

  QPointer<PerAppProxyModeNotifier> perAppProxyMode_;
  QPointer<PerAppProxyList> perAppProxyList_;
  QPointer<VpnExceptions> vpnExceptions_;
  SingboxConfigOption record_;
};

}  // namespace velmorin
