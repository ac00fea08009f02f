#include "core/platform/system_proxy_desktop.h"

#include "core/async/completer.h"
#include "core/async/timeout.h"
#include "core/platform/kioslaverc.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QObject>
#include <QSaveFile>

#include <memory>
#include <string>
#include <thread>

// GLib names a field `signals`, which is a keyword of Qt's.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

namespace velmorin {
namespace {

QString quoted(const QString& text) { return QLatin1Char('\'') + text + QLatin1Char('\''); }

// ---- GSettings ----------------------------------------------------------------------------------

const QString kProxySchema = QStringLiteral("org.gnome.system.proxy");

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
struct VariantUnref {
  void operator()(GVariant* value) const { g_variant_unref(value); }
};
struct SchemaUnref {
  void operator()(GSettingsSchema* schema) const { g_settings_schema_unref(schema); }
};
struct SchemaKeyUnref {
  void operator()(GSettingsSchemaKey* key) const { g_settings_schema_key_unref(key); }
};
struct Free {
  void operator()(gpointer memory) const { g_free(memory); }
};
using Variant = std::unique_ptr<GVariant, VariantUnref>;

/// The installed schema `id`, or nothing.
std::unique_ptr<GSettingsSchema, SchemaUnref> lookupSchema(const QString& id) {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (!source) return nullptr;
  return std::unique_ptr<GSettingsSchema, SchemaUnref>(
      g_settings_schema_source_lookup(source, id.toUtf8().constData(), TRUE));
}

/// One key ("<schema> <key>") of an installed schema.
struct SettingsKey {
  std::unique_ptr<GSettings, GObjectUnref> settings;
  std::unique_ptr<GSettingsSchemaKey, SchemaKeyUnref> schemaKey;
  std::string name;

  explicit SettingsKey(const QString& key) {
    const QStringList parts = key.split(QLatin1Char(' '));
    const auto schema = parts.size() == 2 ? lookupSchema(parts[0]) : nullptr;
    name = parts.value(1).toStdString();
    if (!schema || !g_settings_schema_has_key(schema.get(), name.c_str()))
      throw DesktopProxyError(QStringLiteral("no GSettings key ") + key);
    settings.reset(g_settings_new_full(schema.get(), nullptr, nullptr));
    schemaKey.reset(g_settings_schema_get_key(schema.get(), name.c_str()));
  }
};

/// A value as GVariant text, as `gsettings get` prints it.
QString printed(GVariant* value) {
  const std::unique_ptr<gchar, Free> text(g_variant_print(value, TRUE));
  return QString::fromUtf8(text.get());
}

/// Waits, on a thread of its own, until the settings service holds every write made so far; the
/// event loop goes on meanwhile.
QCoro::Task<> flushSettings() {
  Completer<> done;
  // The event loop's object that the flush's end deletes.
  auto* flushed = new QObject;
  QObject::connect(flushed, &QObject::destroyed, [done]() mutable { done.complete(); });
  std::thread([flushed] {
    g_settings_sync();
    flushed->deleteLater();
  }).detach();
  co_await std::move(done).future();
}

/// Keys are "<schema> <key>"; values are GVariant texts as `gsettings get` prints them, read as
/// the key's type. A key at its default has no value: writing nothing resets it.
class GsettingsBackend final : public DesktopProxyBackend {
 public:
  explicit GsettingsBackend(DesktopTools tools) : tools_(std::move(tools)) {}

  QString name() const override { return QStringLiteral("gsettings"); }
  bool present() const override { return tools_.sessionBus && lookupSchema(kProxySchema); }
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

  DesktopValues valuesFor(const DesktopProxyTarget& target, const DesktopValues&) const override {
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
    const SettingsKey setting(key);
    const Variant value(g_settings_get_user_value(setting.settings.get(), setting.name.c_str()));
    co_return value ? DesktopValue(printed(value.get())) : DesktopValue();
  }

  QCoro::Task<DesktopValue> readMode() override {
    const SettingsKey setting(modeKey());
    const Variant value(g_settings_get_value(setting.settings.get(), setting.name.c_str()));
    co_return printed(value.get());
  }

  QCoro::Task<> writeKey(QString key, DesktopValue value) override {
    const SettingsKey setting(key);
    if (!value) {
      g_settings_reset(setting.settings.get(), setting.name.c_str());
      co_return;
    }
    GError* error = nullptr;
    const QByteArray text = value->toUtf8();
    const Variant parsed(
        g_variant_parse(g_settings_schema_key_get_value_type(setting.schemaKey.get()),
                        text.constData(), nullptr, nullptr, &error));
    if (!parsed) {
      const QString why = QString::fromUtf8(error->message);
      g_error_free(error);
      throw DesktopProxyError(key + QStringLiteral(" cannot hold ") + *value +
                              QStringLiteral(": ") + why);
    }
    if (!g_settings_schema_key_range_check(setting.schemaKey.get(), parsed.get()))
      throw DesktopProxyError(key + QStringLiteral(" cannot hold ") + *value);
    if (!g_settings_set_value(setting.settings.get(), setting.name.c_str(), parsed.get()))
      throw DesktopProxyError(key + QStringLiteral(" is not writable"));
  }

  QCoro::Task<> commit() override {
    try {
      co_await withTimeout(flushSettings(), kDesktopSettingsLimit, *tools_.clock);
    } catch (const TimeoutError&) {
      throw DesktopProxyError(QStringLiteral("the settings service did not take the change"));
    }
  }

 private:
  DesktopTools tools_;
};

// ---- KDE's kioslaverc -------------------------------------------------------------------------

const QString kReadConfig = QStringLiteral("kreadconfig5");
const QString kWriteConfig = QStringLiteral("kwriteconfig5");

/// "ProxyType" 0 none, 1 manual, 2 a configuration script, 3 found automatically, 4 from the
/// environment; the proxies as "<scheme>://<host> <port>"; "NoProxyFor" comma-separated. Values
/// are the file's own texts (kioslaverc.h); the writes of one change go to the file at once.
class KioBackend final : public DesktopProxyBackend {
 public:
  explicit KioBackend(DesktopTools tools)
      : tools_(std::move(tools)),
        path_(QDir(tools_.configFolder).filePath(QStringLiteral("kioslaverc"))) {}

  QString name() const override { return QStringLiteral("kioslaverc"); }
  // KDE's configuration tools installed: programs that read the file may be there.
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

  DesktopValues valuesFor(const DesktopProxyTarget& target, const DesktopValues&) const override {
    const QString address = target.host + QLatin1Char(' ') + QString::number(target.port);
    return {{modeKey(), manualMode()},
            {QStringLiteral("httpProxy"), QStringLiteral("http://") + address},
            {QStringLiteral("httpsProxy"), QStringLiteral("http://") + address},
            {QStringLiteral("socksProxy"), QStringLiteral("socks://") + address},
            {QStringLiteral("NoProxyFor"), target.ignoreHosts.join(QLatin1Char(','))},
            {QStringLiteral("ReversedException"), QStringLiteral("false")}};
  }

  QCoro::Task<DesktopValue> readKey(QString key) override { co_return load().value(key); }

  QCoro::Task<DesktopValue> readMode() override {
    const DesktopValue mode = load().value(modeKey());
    co_return mode ? DesktopValue(mode->trimmed()) : mode;
  }

  QCoro::Task<> writeKey(QString key, DesktopValue value) override {
    if (!pending_) pending_ = load();
    pending_->setValue(key, value);
    co_return;
  }

  // A file that holds no value any more (a GNOME desktop with KDE's tools, which had none before)
  // goes.
  QCoro::Task<> commit() override {
    if (!pending_) co_return;
    const KioProxySettings settings = *std::exchange(pending_, std::nullopt);
    if (!settings.hasValues()) {
      if (QFile::exists(path_) && !QFile::remove(path_))
        throw DesktopProxyError(QStringLiteral("cannot remove ") + path_);
      co_return;
    }
    QDir().mkpath(tools_.configFolder);
    QSaveFile file(path_);
    if (!file.open(QIODevice::WriteOnly) || file.write(settings.text()) < 0 || !file.commit())
      throw DesktopProxyError(QStringLiteral("cannot write ") + path_ + QStringLiteral(": ") +
                              file.errorString());
  }

  QCoro::Task<> announce() override {
    if (!tools_.sessionBus) co_return;
    QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/KIO/Scheduler"),
                                                     QStringLiteral("org.kde.KIO.Scheduler"),
                                                     QStringLiteral("reparseSlaveConfiguration"));
    signal << QString();
    QDBusConnection::sessionBus().send(signal);
    co_return;
  }

 private:
  /// The file as it is now; throws DesktopProxyError when it is there and cannot be read.
  KioProxySettings load() const {
    QFile file(path_);
    if (!file.exists()) return KioProxySettings();
    if (!file.open(QIODevice::ReadOnly))
      throw DesktopProxyError(QStringLiteral("cannot read ") + path_ + QStringLiteral(": ") +
                              file.errorString());
    return KioProxySettings(file.readAll());
  }

  DesktopTools tools_;
  QString path_;
  std::optional<KioProxySettings> pending_;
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
