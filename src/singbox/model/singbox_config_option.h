#pragma once

#include "core/model/optional_range.h"
#include "singbox/model/log_level.h"
#include "singbox/model/singbox_config_enum.h"
#include "singbox/model/singbox_rule.h"

#include <nlohmann/json_fwd.hpp>

#include <QString>

#include <chrono>
#include <cstddef>
#include <functional>
#include <vector>

namespace velmorin {

/// Converts the URL-test interval between a duration and whole seconds.
struct IntervalInSecondsConverter {
  /// Whole seconds, truncated toward zero (61.9 s gives 61).
  static qint64 toJson(std::chrono::milliseconds interval);
  static std::chrono::milliseconds fromJson(qint64 seconds);
  /// The same for a JSON value; throws nlohmann::json::type_error unless it is an integer.
  static std::chrono::milliseconds fromJson(const nlohmann::ordered_json& value);
};

/// Multiplexing of the outbound connections.
struct SingboxMuxOption {
  bool enable = false;
  bool padding = false;
  qint64 maxStreams = 8;
  MuxProtocol protocol = MuxProtocol::h2mux;

  nlohmann::ordered_json toJson() const;
  QString toString() const;
  friend bool operator==(const SingboxMuxOption&, const SingboxMuxOption&) = default;
};

/// TLS fragmenting, SNI case mixing and padding.
struct SingboxTlsTricks {
  bool enableFragment = false;
  OptionalRange fragmentSize;
  OptionalRange fragmentSleep;
  bool mixedSniCase = false;
  bool enablePadding = false;
  OptionalRange paddingSize;

  nlohmann::ordered_json toJson() const;
  QString toString() const;
  friend bool operator==(const SingboxTlsTricks&, const SingboxTlsTricks&) = default;
};

/// One WARP profile. The four account values are the user's secrets for the outside WARP
/// service, passed on unchanged; the text form masks them.
struct SingboxWarpOption {
  bool enable = false;
  WarpDetourMode mode = WarpDetourMode::proxyOverWarp;
  QString wireguardConfig;
  QString licenseKey;
  QString accountId;
  QString accessToken;
  QString cleanIp;
  qint64 cleanPort = 0;
  OptionalRange noise;
  OptionalRange noiseSize;
  OptionalRange noiseDelay;
  QString noiseMode;

  nlohmann::ordered_json toJson() const;
  /// Every field; a non-empty account value shows as "***".
  QString toString() const;
  friend bool operator==(const SingboxWarpOption&, const SingboxWarpOption&) = default;
};

/// The complete engine options sent to the engine's changeConfigOptions, as the options JSON.
/// A value: copy it to change it (copyWith). Equality compares every field, the rules element by
/// element in order.
struct SingboxConfigOption {
  QString region;  // the Region's name
  bool blockAds = false;
  bool executeConfigAsIs = false;
  LogLevel logLevel = LogLevel::warn;
  bool resolveDestination = false;
  IPv6Mode ipv6Mode = IPv6Mode::disable;
  QString remoteDnsAddress;
  DomainStrategy remoteDnsDomainStrategy = DomainStrategy::automatic;
  QString directDnsAddress;
  DomainStrategy directDnsDomainStrategy = DomainStrategy::automatic;
  qint64 mixedPort = 0;
  qint64 tproxyPort = 0;
  qint64 localDnsPort = 0;
  TunImplementation tunImplementation = TunImplementation::gvisor;
  qint64 mtu = 0;
  bool strictRoute = false;
  QString connectionTestUrl;
  std::chrono::milliseconds urlTestInterval{0};
  bool enableClashApi = false;
  qint64 clashApiPort = 0;
  bool enableTun = false;
  bool setSystemProxy = false;
  bool bypassLan = false;
  bool allowConnectionFromLan = false;
  bool enableFakeDns = false;
  bool enableDnsRouting = false;
  bool independentDnsCache = false;
  std::vector<SingboxRule> rules;
  SingboxMuxOption mux;
  SingboxTlsTricks tlsTricks;
  SingboxWarpOption warp;
  SingboxWarpOption warp2;

  /// The options JSON object: the 32 keys in the order above, nested objects in their own order,
  /// every key written (absent values as null).
  nlohmann::ordered_json toJson() const;
  /// The object encoded compactly: what the engine receives.
  QString toJsonText() const;
  /// The object encoded with two spaces of indentation per level.
  QString format() const;
  /// format() with the WARP account values of both profiles shown as "***": for logs.
  QString formatMasked() const;
  /// "SingboxConfigOption(region: ..., ...)", WARP secrets masked.
  QString toString() const;

  /// A copy changed by `change`:  option.copyWith([](auto& o) { o.executeConfigAsIs = true; }).
  SingboxConfigOption copyWith(const std::function<void(SingboxConfigOption&)>& change) const;

  friend bool operator==(const SingboxConfigOption&, const SingboxConfigOption&) = default;
};

size_t qHash(const SingboxConfigOption& option, size_t seed = 0);

}  // namespace velmorin
