#pragma once

#include <QString>

#include <array>
#include <optional>

namespace velmorin {

/// The engine's outbound kinds. The name of each value is its JSON text.
enum class ProxyType {
  direct,
  block,
  dns,
  socks,
  http,
  shadowsocks,
  vmess,
  trojan,
  naive,
  wireguard,
  hysteria,
  tor,
  ssh,
  shadowtls,
  shadowsocksr,
  vless,
  tuic,
  hysteria2,
  selector,
  urltest,
  warp,
  xvless,
  xvmess,
  xtrojan,
  xfreedom,
  xshadowsocks,
  xsocks,
  unknown
};

inline constexpr int kProxyTypeCount = 28;

/// Every value, in declaration order.
const std::array<ProxyType, kProxyTypeCount>& proxyTypeValues();
/// The group kinds: selector and urltest.
const std::array<ProxyType, 2>& proxyTypeGroupValues();

QString proxyTypeName(ProxyType type);
/// The display text shown under an outbound's name ("VLESS", "URLTest" ...).
QString proxyTypeLabel(ProxyType type);
/// "ProxyType." followed by the name.
QString toString(ProxyType type);
bool isGroup(ProxyType type);
/// The value whose name equals the text in lower case; unknown for no text or no match.
ProxyType proxyTypeFromJson(const std::optional<QString>& text);

}  // namespace velmorin
