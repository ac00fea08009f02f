#include "core/platform/system_proxy_desktop.h"

#include "core/platform/registry_windows.h"

#include <QHostAddress>

#include <wininet.h>

namespace velmorin {
namespace {

const QString kInternetSettings =
    QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings");
const QString kProxyEnable = QStringLiteral("ProxyEnable");
const QString kProxyServer = QStringLiteral("ProxyServer");
const QString kProxyOverride = QStringLiteral("ProxyOverride");
/// How a "ProxyEnable" that is no 32-bit number is kept: a text as "text:" + the text, any other
/// type as "type:" + its number. Neither is ever the manual mode "1".
const QString kTextPrefix = QStringLiteral("text:");
const QString kTypePrefix = QStringLiteral("type:");

/// WinINet's per-user settings: "ProxyEnable" (REG_DWORD 1 on), "ProxyServer" ("host:port" for
/// every protocol) and "ProxyOverride" (';'-separated hosts with '*' wildcards). A value is
/// written through the registry, then WinINet is told to read its settings again.
class InternetSettingsBackend final : public DesktopProxyBackend {
 public:
  QString name() const override { return QStringLiteral("internet-settings"); }
  bool present() const override { return true; }
  QStringList keys() const override { return {kProxyEnable, kProxyServer, kProxyOverride}; }
  QString modeKey() const override { return kProxyEnable; }
  QString manualMode() const override { return QStringLiteral("1"); }
  QString noMode() const override { return QStringLiteral("0"); }

  DesktopValues valuesFor(const DesktopProxyTarget& target) const override {
    return {{kProxyEnable, manualMode()},
            {kProxyServer, target.host + QLatin1Char(':') + QString::number(target.port)},
            {kProxyOverride, wininetBypassList(target.ignoreHosts).join(QLatin1Char(';'))}};
  }

  QCoro::Task<DesktopValue> readKey(QString key) override { co_return readNow(key); }

  QCoro::Task<> writeKey(QString key, DesktopValue value) override {
    writeNow(key, value);
    co_return;
  }

  QCoro::Task<> announce() override {
    ::InternetSetOptionW(nullptr, INTERNET_OPTION_SETTINGS_CHANGED, nullptr, 0);
    ::InternetSetOptionW(nullptr, INTERNET_OPTION_REFRESH, nullptr, 0);
    co_return;
  }

 private:
  static DesktopValue readNow(const QString& key) {
    std::optional<registry::Value> value;
    try {
      value = registry::read(HKEY_CURRENT_USER, kInternetSettings, key);
    } catch (const registry::RegistryError& error) {
      throw DesktopProxyError(QString::fromUtf8(error.what()));
    }
    if (!value) return std::nullopt;
    const bool isText = value->type == REG_SZ || value->type == REG_EXPAND_SZ;
    if (key == kProxyEnable) {
      if (value->type == REG_DWORD) return QString::number(value->number);
      if (isText) return kTextPrefix + value->text;
      return kTypePrefix + QString::number(value->type);
    }
    if (!isText)
      throw DesktopProxyError(key + QStringLiteral(" holds no text (type ") +
                              QString::number(value->type) + QLatin1Char(')'));
    return value->text;
  }

  static void writeNow(const QString& key, const DesktopValue& value) {
    try {
      if (!value) {
        registry::remove(HKEY_CURRENT_USER, kInternetSettings, key);
      } else if (key != kProxyEnable) {
        registry::writeText(HKEY_CURRENT_USER, kInternetSettings, key, *value);
      } else if (value->startsWith(kTextPrefix)) {
        registry::writeText(HKEY_CURRENT_USER, kInternetSettings, key,
                            value->mid(kTextPrefix.size()));
      } else {
        bool number = false;
        const uint data = value->toUInt(&number);
        if (!number) throw DesktopProxyError(QStringLiteral("cannot write ProxyEnable ") + *value);
        registry::writeNumber(HKEY_CURRENT_USER, kInternetSettings, key, DWORD(data));
      }
    } catch (const registry::RegistryError& error) {
      throw DesktopProxyError(QString::fromUtf8(error.what()));
    }
  }
};

}  // namespace

QStringList wininetBypassList(const QStringList& hosts) {
  QStringList out;
  for (const QString& host : hosts) {
    const qsizetype slash = host.indexOf(QLatin1Char('/'));
    if (slash < 0) {
      const QHostAddress address(host);
      out << (address.protocol() == QAbstractSocket::IPv6Protocol
                  ? QLatin1Char('[') + host + QLatin1Char(']')
                  : host);
      continue;
    }
    const QHostAddress network(host.left(slash));
    bool ok = false;
    const int length = host.mid(slash + 1).toInt(&ok);
    // WinINet matches names and IPv4 texts with wildcards only: an IPv6 range cannot be said.
    if (network.protocol() != QAbstractSocket::IPv4Protocol || !ok || length < 0 || length > 32)
      continue;
    // A range whose length is no whole number of octets is written as the octet ranges in it.
    const int octets = (length + 7) / 8;
    const int spread = 1 << (octets * 8 - length);
    const quint32 base = network.toIPv4Address();
    for (int i = 0; i < spread; ++i) {
      const auto address = quint32(base + (quint64(i) << (32 - octets * 8)));
      QStringList parts;
      for (int octet = 0; octet < octets; ++octet)
        parts << QString::number((address >> (24 - octet * 8)) & 0xff);
      if (octets < 4) parts << QStringLiteral("*");
      out << parts.join(QLatin1Char('.'));
    }
  }
  return out;
}

std::shared_ptr<DesktopProxyBackend> makeInternetSettingsBackend() {
  return std::make_shared<InternetSettingsBackend>();
}

std::vector<std::shared_ptr<DesktopProxyBackend>> desktopProxyBackends(const DesktopTools&) {
  return {makeInternetSettingsBackend()};
}

}  // namespace velmorin
