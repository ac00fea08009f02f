#include "singbox/model/singbox_config_enum.h"

#include "core/localization/translations.h"

#include <array>
#include <cstddef>

namespace velmorin {
namespace {

// One value of an option enumeration: its name and its wire text (the stored key or the value
// sent to the engine). Tables list the values in declaration order.
template <typename E>
struct Row {
  E value;
  const char* name;
  const char* wire;
};

template <typename E, std::size_t N>
using Table = std::array<Row<E>, N>;

constexpr Table<ServiceMode, 3> kServiceModes{{
    {ServiceMode::proxy, "proxy", "proxy"},
    {ServiceMode::systemProxy, "systemProxy", "system-proxy"},
    {ServiceMode::tun, "tun", "vpn"},
}};
constexpr Table<IPv6Mode, 4> kIpv6Modes{{
    {IPv6Mode::disable, "disable", "ipv4_only"},
    {IPv6Mode::enable, "enable", "prefer_ipv4"},
    {IPv6Mode::prefer, "prefer", "prefer_ipv6"},
    {IPv6Mode::only, "only", "ipv6_only"},
}};
constexpr Table<DomainStrategy, 5> kDomainStrategies{{
    {DomainStrategy::automatic, "auto", ""},
    {DomainStrategy::preferIpv6, "preferIpv6", "prefer_ipv6"},
    {DomainStrategy::preferIpv4, "preferIpv4", "prefer_ipv4"},
    {DomainStrategy::ipv4Only, "ipv4Only", "ipv4_only"},
    {DomainStrategy::ipv6Only, "ipv6Only", "ipv6_only"},
}};
constexpr Table<TunImplementation, 3> kTunImplementations{{
    {TunImplementation::mixed, "mixed", "mixed"},
    {TunImplementation::system, "system", "system"},
    {TunImplementation::gvisor, "gvisor", "gvisor"},
}};
constexpr Table<MuxProtocol, 3> kMuxProtocols{{
    {MuxProtocol::h2mux, "h2mux", "h2mux"},
    {MuxProtocol::smux, "smux", "smux"},
    {MuxProtocol::yamux, "yamux", "yamux"},
}};
constexpr Table<WarpDetourMode, 2> kWarpDetourModes{{
    {WarpDetourMode::proxyOverWarp, "proxyOverWarp", "proxy_over_warp"},
    {WarpDetourMode::warpOverProxy, "warpOverProxy", "warp_over_proxy"},
}};
constexpr Table<RuleNetwork, 3> kRuleNetworks{{
    {RuleNetwork::tcpAndUdp, "tcpAndUdp", ""},
    {RuleNetwork::tcp, "tcp", "tcp"},
    {RuleNetwork::udp, "udp", "udp"},
}};
constexpr Table<RuleOutbound, 3> kRuleOutbounds{{
    {RuleOutbound::proxy, "proxy", "proxy"},
    {RuleOutbound::bypass, "bypass", "bypass"},
    {RuleOutbound::block, "block", "block"},
}};

template <typename E, std::size_t N>
const Row<E>& rowOf(const Table<E, N>& table, E value) {
  return table[static_cast<std::size_t>(value)];
}

// The value whose wire text (or name) equals `text` exactly.
template <typename E, std::size_t N>
std::optional<E> find(const Table<E, N>& table, const QString& text, bool byName) {
  for (const Row<E>& row : table) {
    if (text == QLatin1String(byName ? row.name : row.wire)) return row.value;
  }
  return std::nullopt;
}

QString text(const char* latin1) { return QString::fromLatin1(latin1); }

}  // namespace

#define VELMORIN_OPTION_ENUM_TEXTS(Enum, table)                       \
  QString name(Enum value) { return text(rowOf(table, value).name); } \
  QString toString(Enum value) { return QStringLiteral(#Enum ".") + name(value); }

VELMORIN_OPTION_ENUM_TEXTS(ServiceMode, kServiceModes)
VELMORIN_OPTION_ENUM_TEXTS(IPv6Mode, kIpv6Modes)
VELMORIN_OPTION_ENUM_TEXTS(DomainStrategy, kDomainStrategies)
VELMORIN_OPTION_ENUM_TEXTS(TunImplementation, kTunImplementations)
VELMORIN_OPTION_ENUM_TEXTS(MuxProtocol, kMuxProtocols)
VELMORIN_OPTION_ENUM_TEXTS(WarpDetourMode, kWarpDetourModes)
VELMORIN_OPTION_ENUM_TEXTS(RuleNetwork, kRuleNetworks)
VELMORIN_OPTION_ENUM_TEXTS(RuleOutbound, kRuleOutbounds)

#undef VELMORIN_OPTION_ENUM_TEXTS

QString key(ServiceMode value) { return text(rowOf(kServiceModes, value).wire); }
QString key(IPv6Mode value) { return text(rowOf(kIpv6Modes, value).wire); }
QString key(DomainStrategy value) { return text(rowOf(kDomainStrategies, value).wire); }

QString jsonValue(IPv6Mode value) { return key(value); }
QString jsonValue(DomainStrategy value) { return key(value); }
QString jsonValue(TunImplementation value) { return text(rowOf(kTunImplementations, value).wire); }
QString jsonValue(MuxProtocol value) { return text(rowOf(kMuxProtocols, value).wire); }
QString jsonValue(WarpDetourMode value) { return text(rowOf(kWarpDetourModes, value).wire); }
QString jsonValue(RuleNetwork value) { return text(rowOf(kRuleNetworks, value).wire); }
QString jsonValue(RuleOutbound value) { return text(rowOf(kRuleOutbounds, value).wire); }

std::optional<ServiceMode> serviceModeFromKey(const QString& key) {
  return find(kServiceModes, key, false);
}
std::optional<IPv6Mode> ipv6ModeFromKey(const QString& key) { return find(kIpv6Modes, key, false); }
std::optional<DomainStrategy> domainStrategyFromKey(const QString& key) {
  return find(kDomainStrategies, key, false);
}
std::optional<TunImplementation> tunImplementationFromName(const QString& name) {
  return find(kTunImplementations, name, true);
}
std::optional<MuxProtocol> muxProtocolFromName(const QString& name) {
  return find(kMuxProtocols, name, true);
}
std::optional<WarpDetourMode> warpDetourModeFromName(const QString& name) {
  return find(kWarpDetourModes, name, true);
}

bool isExperimental(ServiceMode mode) { return mode == ServiceMode::tun; }

QString present(ServiceMode mode, const Translations& t) {
  const auto& texts = t.config().serviceModes();
  switch (mode) {
    case ServiceMode::proxy:
      return texts.proxy();
    case ServiceMode::systemProxy:
      return texts.systemProxy();
    case ServiceMode::tun:
      break;
  }
  return texts.tun();
}

QString presentShort(ServiceMode mode, const Translations& t) {
  const auto& texts = t.config().shortServiceModes();
  switch (mode) {
    case ServiceMode::proxy:
      return texts.proxy();
    case ServiceMode::systemProxy:
      return texts.systemProxy();
    case ServiceMode::tun:
      break;
  }
  return texts.tun();
}

}  // namespace velmorin
