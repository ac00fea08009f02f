#include "singbox/model/proxy_type.h"

#include <QHash>

namespace velmorin {

namespace {

struct Entry {
  ProxyType type;
  const char* name;
  const char* label;
};

constexpr std::array<Entry, kProxyTypeCount> kEntries{{
    {ProxyType::direct, "direct", "Direct"},
    {ProxyType::block, "block", "Block"},
    {ProxyType::dns, "dns", "DNS"},
    {ProxyType::socks, "socks", "SOCKS"},
    {ProxyType::http, "http", "HTTP"},
    {ProxyType::shadowsocks, "shadowsocks", "Shadowsocks"},
    {ProxyType::vmess, "vmess", "VMess"},
    {ProxyType::trojan, "trojan", "Trojan"},
    {ProxyType::naive, "naive", "Naive"},
    {ProxyType::wireguard, "wireguard", "WireGuard"},
    {ProxyType::hysteria, "hysteria", "Hysteria"},
    {ProxyType::tor, "tor", "Tor"},
    {ProxyType::ssh, "ssh", "SSH"},
    {ProxyType::shadowtls, "shadowtls", "ShadowTLS"},
    {ProxyType::shadowsocksr, "shadowsocksr", "ShadowsocksR"},
    {ProxyType::vless, "vless", "VLESS"},
    {ProxyType::tuic, "tuic", "TUIC"},
    {ProxyType::hysteria2, "hysteria2", "Hysteria2"},
    {ProxyType::selector, "selector", "Selector"},
    {ProxyType::urltest, "urltest", "URLTest"},
    {ProxyType::warp, "warp", "Warp"},
    {ProxyType::xvless, "xvless", "XVLESS"},
    {ProxyType::xvmess, "xvmess", "XVMess"},
    {ProxyType::xtrojan, "xtrojan", "Xtrojan"},
    {ProxyType::xfreedom, "xfreedom", "xfreedom"},
    {ProxyType::xshadowsocks, "xshadowsocks", "XShadowsocks"},
    {ProxyType::xsocks, "xsocks", "XSocks"},
    {ProxyType::unknown, "unknown", "Unknown"},
}};

const Entry& entry(ProxyType type) { return kEntries[static_cast<size_t>(type)]; }

/// Name to value, built once from the values in order.
const QHash<QString, ProxyType>& keyMap() {
  static const QHash<QString, ProxyType> map = [] {
    QHash<QString, ProxyType> m;
    for (const auto& e : kEntries) m.insert(QString::fromLatin1(e.name), e.type);
    return m;
  }();
  return map;
}

}  // namespace

const std::array<ProxyType, kProxyTypeCount>& proxyTypeValues() {
  static const auto values = [] {
    std::array<ProxyType, kProxyTypeCount> v{};
    for (size_t i = 0; i < kEntries.size(); ++i) v[i] = kEntries[i].type;
    return v;
  }();
  return values;
}

const std::array<ProxyType, 2>& proxyTypeGroupValues() {
  static constexpr std::array<ProxyType, 2> values{ProxyType::selector, ProxyType::urltest};
  return values;
}

QString proxyTypeName(ProxyType type) { return QString::fromLatin1(entry(type).name); }

QString proxyTypeLabel(ProxyType type) { return QString::fromLatin1(entry(type).label); }

QString toString(ProxyType type) { return QStringLiteral("ProxyType.") + proxyTypeName(type); }

bool isGroup(ProxyType type) { return type == ProxyType::selector || type == ProxyType::urltest; }

ProxyType proxyTypeFromJson(const std::optional<QString>& text) {
  if (!text) return ProxyType::unknown;
  return keyMap().value(text->toLower(), ProxyType::unknown);
}

}  // namespace velmorin
