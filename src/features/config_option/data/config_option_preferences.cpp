#include "features/config_option/data/config_option_preferences.h"

#include "features/config_option/data/config_options.h"

#include <nlohmann/json.hpp>

#include <limits>
#include <stdexcept>

namespace velmorin {

namespace {

using Json = nlohmann::ordered_json;
using CO = ConfigOptions;

[[noreturn]] void wrongKind(const char* expected, const Json& value) {
  throw std::invalid_argument(std::string("expected ") + expected + ", got " + value.type_name());
}

// The stored form P of a JSON value; the kinds must match exactly (no number from a text).
template <typename P>
P storedForm(const Json& value) {
  if constexpr (std::is_same_v<P, bool>) {
    if (!value.is_boolean()) wrongKind("a boolean", value);
    return value.get<bool>();
  } else if constexpr (std::is_same_v<P, qint64>) {
    if (!value.is_number_integer()) wrongKind("an integer", value);
    if (value.is_number_unsigned() &&
        value.get<quint64>() > quint64(std::numeric_limits<qint64>::max())) {
      throw std::out_of_range("the integer is too large");
    }
    return value.get<qint64>();
  } else {
    static_assert(std::is_same_v<P, QString>);
    if (!value.is_string()) wrongKind("a string", value);
    return QString::fromStdString(value.get<std::string>());
  }
}

template <typename T, typename P>
ConfigOptionPreference entry(const char* key,
                             const NotifierProvider<PreferencesNotifier<T, P>>& option,
                             std::function<P(P)> adapt = {}) {
  return ConfigOptionPreference{
      QString::fromLatin1(key),
      [option, adapt](ProviderContainer& c, const Json& value) {
        P raw = storedForm<P>(value);
        if (adapt) raw = adapt(std::move(raw));
        return c.notifier(option).updateRaw(std::move(raw));
      },
      [option](ProviderContainer& c) { return c.notifier(option).reset(); }};
}

ConfigOptionPreference secret(const char* key, const CO::Secret& option) {
  return ConfigOptionPreference{
      QString::fromLatin1(key),
      [option](ProviderContainer& c, const Json& value) {
        return c.notifier(option).updateRaw(storedForm<QString>(value));
      },
      [option](ProviderContainer& c) { return c.notifier(option).reset(); }};
}

// "warp.mode" is stored by name ("proxyOverWarp") but exported as the engine's value
// ("proxy_over_warp"); both are taken, so that an export imports whole.
QString warpModeName(QString text) {
  for (const WarpDetourMode mode : {WarpDetourMode::proxyOverWarp, WarpDetourMode::warpOverProxy}) {
    if (text == jsonValue(mode)) return name(mode);
  }
  return text;
}

}  // namespace

const std::vector<ConfigOptionPreference>& ConfigOptions::preferences() {
  static const std::vector<ConfigOptionPreference> list = {
      entry("region", CO::region),
      entry("block-ads", CO::blockAds),
      entry("service-mode", CO::serviceMode),
      entry("log-level", CO::logLevel),
      entry("resolve-destination", CO::resolveDestination),
      entry("ipv6-mode", CO::ipv6Mode),
      entry("remote-dns-address", CO::remoteDnsAddress),
      entry("remote-dns-domain-strategy", CO::remoteDnsDomainStrategy),
      entry("direct-dns-address", CO::directDnsAddress),
      entry("direct-dns-domain-strategy", CO::directDnsDomainStrategy),
      entry("mixed-port", CO::mixedPort),
      entry("tproxy-port", CO::tproxyPort),
      entry("local-dns-port", CO::localDnsPort),
      entry("tun-implementation", CO::tunImplementation),
      entry("mtu", CO::mtu),
      entry("strict-route", CO::strictRoute),
      entry("connection-test-url", CO::connectionTestUrl),
      entry("url-test-interval", CO::urlTestInterval),
      entry("clash-api-port", CO::clashApiPort),
      entry("bypass-lan", CO::bypassLan),
      entry("allow-connection-from-lan", CO::allowConnectionFromLan),
      entry("enable-dns-routing", CO::enableDnsRouting),
      entry("mux.enable", CO::enableMux),
      entry("mux.padding", CO::muxPadding),
      entry("mux.max-streams", CO::muxMaxStreams),
      entry("mux.protocol", CO::muxProtocol),
      entry("tls-tricks.enable-fragment", CO::enableTlsFragment),
      entry("tls-tricks.fragment-size", CO::tlsFragmentSize),
      entry("tls-tricks.fragment-sleep", CO::tlsFragmentSleep),
      entry("tls-tricks.mixed-sni-case", CO::enableTlsMixedSniCase),
      entry("tls-tricks.enable-padding", CO::enableTlsPadding),
      entry("tls-tricks.padding-size", CO::tlsPaddingSize),
      entry("warp.enable", CO::enableWarp),
      entry<WarpDetourMode, QString>("warp.mode", CO::warpDetourMode, warpModeName),
      secret("warp.license-key", CO::warpLicenseKey),
      secret("warp.account-id", CO::warpAccountId),
      secret("warp.access-token", CO::warpAccessToken),
      entry("warp.clean-ip", CO::warpCleanIp),
      entry("warp.clean-port", CO::warpPort),
      entry("warp.noise", CO::warpNoise),
      entry("warp.noise-size", CO::warpNoiseSize),
      entry("warp.noise-mode", CO::warpNoiseMode),
      entry("warp.noise-delay", CO::warpNoiseDelay),
      secret("warp.wireguard-config", CO::warpWireguardConfig),
      secret("warp2.license-key", CO::warp2LicenseKey),
      secret("warp2.account-id", CO::warp2AccountId),
      secret("warp2.access-token", CO::warp2AccessToken),
      secret("warp2.wireguard-config", CO::warp2WireguardConfig),
  };
  return list;
}

const QStringList& ConfigOptions::privatePreferencesKeys() {
  static const QStringList keys = {
      QStringLiteral("rules"),
      QStringLiteral("warp.license-key"),
      QStringLiteral("warp.access-token"),
      QStringLiteral("warp.account-id"),
      QStringLiteral("warp.wireguard-config"),
      QStringLiteral("warp2.license-key"),
      QStringLiteral("warp2.access-token"),
      QStringLiteral("warp2.account-id"),
      QStringLiteral("warp2.wireguard-config"),
  };
  return keys;
}

}  // namespace velmorin
