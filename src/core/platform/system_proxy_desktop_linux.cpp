#include "core/platform/system_proxy_desktop.h"

#include <QDir>
#include <QFile>

namespace velmorin {
namespace {

/// The program's output, or DesktopProxyError when it could not run or failed.
QCoro::Task<QString> runOrThrow(const ProgramRunner& run, QString program, QStringList arguments) {
  const auto out = co_await run(program, arguments);
  if (!out)
    throw DesktopProxyError(program + QLatin1Char(' ') + arguments.join(QLatin1Char(' ')) +
                            QStringLiteral(" failed"));
  co_return *out;
}

QString quoted(const QString& text) { return QLatin1Char('\'') + text + QLatin1Char('\''); }

// ---- GSettings ----------------------------------------------------------------------------------

const QString kGsettings = QStringLiteral("gsettings");
const QString kProxySchema = QStringLiteral("org.gnome.system.proxy");

/// Keys are "<schema> <key>"; values are GVariant texts as `gsettings get` prints them, which
/// `gsettings set` reads back unchanged.
class GsettingsBackend final : public DesktopProxyBackend {
 public:
  explicit GsettingsBackend(DesktopTools tools) : tools_(std::move(tools)) {}

  QString name() const override { return QStringLiteral("gsettings"); }
  bool present() const override { return tools_.sessionBus && tools_.hasProgram(kGsettings); }
  QStringList keys() const override {
    QStringList keys{modeKey(), kProxySchema + QStringLiteral(" ignore-hosts")};
    for (const char* kind : {"http", "https", "socks"}) {
      const QString schema = kProxySchema + QLatin1Char('.') + QLatin1String(kind);
      keys << schema + QStringLiteral(" host") << schema + QStringLiteral(" port");
    }
    return keys;
  }
  QString modeKey() const override { return kProxySchema + QStringLiteral(" mode"); }
  QString manualMode() const override { return quoted(QStringLiteral("manual")); }
  QString noMode() const override { return quoted(QStringLiteral("none")); }

  DesktopValues valuesFor(const DesktopProxyTarget& target) const override {
    QStringList hosts;
    for (const QString& host : target.ignoreHosts) hosts << quoted(host);
    DesktopValues values{{modeKey(), manualMode()},
                         {kProxySchema + QStringLiteral(" ignore-hosts"),
                          QLatin1Char('[') + hosts.join(QStringLiteral(", ")) + QLatin1Char(']')}};
    for (const char* kind : {"http", "https", "socks"}) {
      const QString schema = kProxySchema + QLatin1Char('.') + QLatin1String(kind);
      values.insert(schema + QStringLiteral(" host"), quoted(target.host));
      values.insert(schema + QStringLiteral(" port"), QString::number(target.port));
    }
    return values;
  }

  QCoro::Task<DesktopValue> readKey(QString key) override {
    QStringList arguments{QStringLiteral("get")};
    arguments << key.split(QLatin1Char(' '));
    const QString out = co_await runOrThrow(tools_.run, kGsettings, arguments);
    const QString value = out.trimmed();
    if (value.isEmpty())
      throw DesktopProxyError(QStringLiteral("gsettings answered nothing for ") + key);
    co_return DesktopValue(value);
  }

  QCoro::Task<> writeKey(QString key, DesktopValue value) override {
    QStringList arguments;
    if (value)
      arguments << QStringLiteral("set") << key.split(QLatin1Char(' ')) << *value;
    else
      arguments << QStringLiteral("reset") << key.split(QLatin1Char(' '));
    co_await runOrThrow(tools_.run, kGsettings, arguments);
  }

 private:
  DesktopTools tools_;
};

// ---- KDE's kioslaverc -------------------------------------------------------------------------

const QString kReadConfig = QStringLiteral("kreadconfig5");
const QString kWriteConfig = QStringLiteral("kwriteconfig5");
const QString kDbusSend = QStringLiteral("dbus-send");
/// What kreadconfig5 answers for a key without a value (no stored value can hold it).
const QString kNoValue = QStringLiteral("\x01");

QStringList kioslavercArguments(const QString& key) {
  return {QStringLiteral("--file"),         QStringLiteral("kioslaverc"), QStringLiteral("--group"),
          QStringLiteral("Proxy Settings"), QStringLiteral("--key"),      key};
}

/// "ProxyType" 0 none, 1 manual, 2 a configuration script, 3 found automatically, 4 from the
/// environment; the proxies as "<scheme>://<host> <port>"; "NoProxyFor" comma-separated.
class KioBackend final : public DesktopProxyBackend {
 public:
  explicit KioBackend(DesktopTools tools) : tools_(std::move(tools)) {}

  QString name() const override { return QStringLiteral("kioslaverc"); }
  bool present() const override {
    return tools_.hasProgram(kReadConfig) && tools_.hasProgram(kWriteConfig);
  }
  QStringList keys() const override {
    return {modeKey(),
            QStringLiteral("httpProxy"),
            QStringLiteral("httpsProxy"),
            QStringLiteral("socksProxy"),
            QStringLiteral("NoProxyFor"),
            QStringLiteral("ReversedException")};
  }
  QString modeKey() const override { return QStringLiteral("ProxyType"); }
  QString manualMode() const override { return QStringLiteral("1"); }
  QString noMode() const override { return QStringLiteral("0"); }

  DesktopValues valuesFor(const DesktopProxyTarget& target) const override {
    const QString address = target.host + QLatin1Char(' ') + QString::number(target.port);
    return {{modeKey(), manualMode()},
            {QStringLiteral("httpProxy"), QStringLiteral("http://") + address},
            {QStringLiteral("httpsProxy"), QStringLiteral("http://") + address},
            {QStringLiteral("socksProxy"), QStringLiteral("socks://") + address},
            {QStringLiteral("NoProxyFor"), target.ignoreHosts.join(QLatin1Char(','))},
            {QStringLiteral("ReversedException"), QStringLiteral("false")}};
  }

  QCoro::Task<DesktopValue> readKey(QString key) override {
    QStringList arguments = kioslavercArguments(key);
    arguments << QStringLiteral("--default") << kNoValue;
    QString out = co_await runOrThrow(tools_.run, kReadConfig, arguments);
    if (out.endsWith(QLatin1Char('\n'))) out.chop(1);
    co_return out == kNoValue ? DesktopValue() : DesktopValue(out);
  }

  QCoro::Task<> writeKey(QString key, DesktopValue value) override {
    QStringList arguments = kioslavercArguments(key);
    if (value)
      arguments << *value;
    else
      arguments << QStringLiteral("--delete");
    co_await runOrThrow(tools_.run, kWriteConfig, arguments);
  }

  // Removing the proxy keys leaves the file behind, empty; on a desktop that had none (GNOME,
  // where only KDE's tools are installed) it goes again.
  void tidy() override {
    // Where kwriteconfig5 writes it (the desktop's folder, whatever the toolkit's test mode says).
    QString folder = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (folder.isEmpty()) folder = QDir::home().filePath(QStringLiteral(".config"));
    const QString path = QDir(folder).filePath(QStringLiteral("kioslaverc"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return;
    while (!file.atEnd()) {
      const QByteArray line = file.readLine().trimmed();
      if (!line.isEmpty() && !line.startsWith('[') && !line.startsWith('#')) return;  // a value
    }
    file.close();
    QFile::remove(path);
  }

  QCoro::Task<> announce() override {
    if (!tools_.sessionBus || !tools_.hasProgram(kDbusSend)) co_return;
    const QStringList arguments{QStringLiteral("--session"), QStringLiteral("--type=signal"),
                                QStringLiteral("/KIO/Scheduler"),
                                QStringLiteral("org.kde.KIO.Scheduler.reparseSlaveConfiguration"),
                                QStringLiteral("string:")};
    co_await tools_.run(kDbusSend, arguments);
  }

 private:
  DesktopTools tools_;
};

}  // namespace

std::shared_ptr<DesktopProxyBackend> makeGsettingsBackend(DesktopTools tools) {
  return std::make_shared<GsettingsBackend>(std::move(tools));
}

std::shared_ptr<DesktopProxyBackend> makeKioBackend(DesktopTools tools) {
  return std::make_shared<KioBackend>(std::move(tools));
}

std::vector<std::shared_ptr<DesktopProxyBackend>> desktopProxyBackends(const DesktopTools& tools) {
  return {makeGsettingsBackend(tools), makeKioBackend(tools)};
}

}  // namespace velmorin
