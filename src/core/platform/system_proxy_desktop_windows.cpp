#include "core/platform/system_proxy_desktop.h"

#include "core/logger/logger.h"
#include "core/platform/registry_windows.h"
#include "core/platform/system_error_windows.h"

#include <QHostAddress>

#include <wininet.h>

#include <utility>

namespace velmorin {
namespace {

const QString kInternetSettings =
    QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings");
const QString kProxyEnable = QStringLiteral("ProxyEnable");
const QString kProxyServer = QStringLiteral("ProxyServer");
const QString kProxyOverride = QStringLiteral("ProxyOverride");
const QString kLocalNames = QStringLiteral("<local>");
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

  DesktopValues valuesFor(const DesktopProxyTarget& target,
                          const DesktopValues& users) const override {
    QStringList bypass = wininetBypassList(target.ignoreHosts);
    // "<local>" sends every name without a dot past the proxy: the user's choice stays.
    const QStringList own = users.value(kProxyOverride).value_or(QString()).split(QLatin1Char(';'));
    for (const QString& entry : own) {
      if (entry.trimmed().compare(kLocalNames, Qt::CaseInsensitive) == 0) {
        bypass << kLocalNames;
        break;
      }
    }
    return {{kProxyEnable, manualMode()},
            {kProxyServer, target.host + QLatin1Char(':') + QString::number(target.port)},
            {kProxyOverride, bypass.join(QLatin1Char(';'))}};
  }

  QCoro::Task<DesktopValue> readKey(QString key) override { co_return readNow(key); }

  QCoro::Task<> writeKey(QString key, DesktopValue value) override {
    writeNow(key, value);
    co_return;
  }

  // A program that is not told rereads the setting only at its next start: a failure is
  // logged, the setting itself stands.
  QCoro::Task<> announce() override {
    for (const auto& [option, name] :
         {std::pair{DWORD(INTERNET_OPTION_SETTINGS_CHANGED), "INTERNET_OPTION_SETTINGS_CHANGED"},
          std::pair{DWORD(INTERNET_OPTION_REFRESH), "INTERNET_OPTION_REFRESH"}}) {
      if (!::InternetSetOptionW(nullptr, option, nullptr, 0))
        Logger::named(QStringLiteral("InternetSettings"))
            .warning(QStringLiteral("InternetSetOptionW(%1) failed: %2")
                         .arg(QLatin1String(name), systemErrorText(::GetLastError())));
    }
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
