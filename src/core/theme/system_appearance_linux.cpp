// The desktop's appearance on Linux: the desktop portal's settings over the session bus.
#include "core/theme/system_appearance.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QFile>

namespace velmorin {
namespace {

constexpr char kPortalService[] = "org.freedesktop.portal.Desktop";
constexpr char kPortalPath[] = "/org/freedesktop/portal/desktop";
constexpr char kSettingsInterface[] = "org.freedesktop.portal.Settings";
constexpr char kAppearanceGroup[] = "org.freedesktop.appearance";
constexpr char kColorSchemeKey[] = "color-scheme";
constexpr char kAccentColorKey[] = "accent-color";

// Only a session bus that is already running: asking for one where none runs could start one.
bool sessionBusRuns() {
  if (qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS")) return true;
  const QString runtimeDir = qEnvironmentVariable("XDG_RUNTIME_DIR");
  return !runtimeDir.isEmpty() && QFile::exists(runtimeDir + QStringLiteral("/bus"));
}

// Values come wrapped in one or more variants.
QVariant unwrapped(QVariant value) {
  while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>()) {
    value = value.value<QDBusVariant>().variant();
  }
  return value;
}

/// Reads the portal's colour scheme and accent colour and follows its SettingChanged signal.
class PortalWatcher : public QObject {
  Q_OBJECT

 public:
  explicit PortalWatcher(DesktopAppearance::Report report) : report_(std::move(report)) {
    if (!sessionBusRuns()) return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    bus.connect(QString::fromLatin1(kPortalService), QString::fromLatin1(kPortalPath),
                QString::fromLatin1(kSettingsInterface), QStringLiteral("SettingChanged"), this,
                SLOT(onSettingChanged(QString, QString, QDBusVariant)));
    read(QString::fromLatin1(kColorSchemeKey));
    read(QString::fromLatin1(kAccentColorKey));
  }

 private Q_SLOTS:
  void onSettingChanged(const QString& group, const QString& key, const QDBusVariant& value) {
    if (group == QLatin1String(kAppearanceGroup)) apply(key, value.variant());
  }

 private:
  void read(const QString& key) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QString::fromLatin1(kPortalService), QString::fromLatin1(kPortalPath),
        QString::fromLatin1(kSettingsInterface), QStringLiteral("Read"));
    call << QString::fromLatin1(kAppearanceGroup) << key;
    auto* watcher =
        new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, 2000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, key](QDBusPendingCallWatcher* w) {
              const QDBusPendingReply<QDBusVariant> reply = *w;
              if (!reply.isError()) apply(key, reply.argumentAt<0>().variant());
              w->deleteLater();
            });
  }

  void apply(const QString& key, const QVariant& wrapped) {
    const QVariant value = unwrapped(wrapped);
    if (key == QLatin1String(kColorSchemeKey)) {
      dark_ = DesktopAppearance::darkOfColorScheme(value);
    } else if (key == QLatin1String(kAccentColorKey)) {
      accent_.reset();
      if (value.userType() == qMetaTypeId<QDBusArgument>()) {
        const QDBusArgument argument = value.value<QDBusArgument>();
        double r = -1, g = -1, b = -1;
        argument.beginStructure();
        argument >> r >> g >> b;
        argument.endStructure();
        accent_ = DesktopAppearance::accentOfFractions(r, g, b);
      }
    } else {
      return;
    }
    report_(dark_, accent_);
  }

  DesktopAppearance::Report report_;
  std::optional<bool> dark_;
  std::optional<QRgb> accent_;
};

}  // namespace

std::unique_ptr<QObject> DesktopAppearance::watchDesktop(Report report) {
  return std::make_unique<PortalWatcher>(std::move(report));
}

}  // namespace velmorin

#include "system_appearance_linux.moc"
