#pragma once

#include <QString>

#include <optional>

namespace velmorin {

class Translations;

/// How the client hands traffic to the engine: a local proxy only, the local proxy set as the
/// system proxy, or the TUN device ("VPN"). Stored by key; reaches the engine only as the
/// options "enable-tun" and "set-system-proxy".
enum class ServiceMode { proxy, systemProxy, tun };

/// The engine's IPv6 handling; the key is also the value of the option "ipv6-mode".
enum class IPv6Mode { disable, enable, prefer, only };

/// How a DNS server's answers are chosen; the key ("" for auto) is the option's value.
enum class DomainStrategy { automatic, preferIpv6, preferIpv4, ipv4Only, ipv6Only };

/// The TUN stack; name = option value = stored form.
enum class TunImplementation { mixed, system, gvisor };

/// Multiplexing protocol; name = option value = stored form.
enum class MuxProtocol { h2mux, smux, yamux };

/// How the two WARP profiles chain with the proxy; stored by name ("proxyOverWarp"), sent as
/// "proxy_over_warp" / "warp_over_proxy".
enum class WarpDetourMode { proxyOverWarp, warpOverProxy };

/// The traffic a routing rule matches; tcpAndUdp is sent as the empty text.
enum class RuleNetwork { tcpAndUdp, tcp, udp };

/// Where a routing rule sends what it matches; name = option value.
enum class RuleOutbound { proxy, bypass, block };

// Names: the value's own name ("systemProxy", "auto" for DomainStrategy::automatic).
QString name(ServiceMode value);
QString name(IPv6Mode value);
QString name(DomainStrategy value);
QString name(TunImplementation value);
QString name(MuxProtocol value);
QString name(WarpDetourMode value);
QString name(RuleNetwork value);
QString name(RuleOutbound value);

// Text forms: the enumeration's name, a dot and the value's name ("ServiceMode.proxy").
QString toString(ServiceMode value);
QString toString(IPv6Mode value);
QString toString(DomainStrategy value);
QString toString(TunImplementation value);
QString toString(MuxProtocol value);
QString toString(WarpDetourMode value);
QString toString(RuleNetwork value);
QString toString(RuleOutbound value);

/// Stored keys: "proxy", "system-proxy", "vpn".
QString key(ServiceMode value);
/// "ipv4_only", "prefer_ipv4", "prefer_ipv6", "ipv6_only".
QString key(IPv6Mode value);
/// "", "prefer_ipv6", "prefer_ipv4", "ipv4_only", "ipv6_only".
QString key(DomainStrategy value);

/// The value sent to the engine: the key, "proxy_over_warp", "" for tcpAndUdp, or the name.
QString jsonValue(IPv6Mode value);
QString jsonValue(DomainStrategy value);
QString jsonValue(TunImplementation value);
QString jsonValue(MuxProtocol value);
QString jsonValue(WarpDetourMode value);
QString jsonValue(RuleNetwork value);
QString jsonValue(RuleOutbound value);

/// The value of a stored key or name; nothing when none matches (exact, case-sensitive).
std::optional<ServiceMode> serviceModeFromKey(const QString& key);
std::optional<IPv6Mode> ipv6ModeFromKey(const QString& key);
std::optional<DomainStrategy> domainStrategyFromKey(const QString& key);
std::optional<TunImplementation> tunImplementationFromName(const QString& name);
std::optional<MuxProtocol> muxProtocolFromName(const QString& name);
std::optional<WarpDetourMode> warpDetourModeFromName(const QString& name);

/// True for the TUN device only.
bool isExperimental(ServiceMode mode);
/// The long label: "Proxy Service Only", "Set System Proxy", "VPN".
QString present(ServiceMode mode, const Translations& t);
/// The short label: "Proxy", "System Proxy", "VPN".
QString presentShort(ServiceMode mode, const Translations& t);

}  // namespace velmorin
