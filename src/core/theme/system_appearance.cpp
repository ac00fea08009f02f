#include "core/theme/system_appearance.h"

#include <QColor>
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QEvent>
#include <QFile>
#include <QGuiApplication>
#include <QPalette>

namespace velmorin {

PaletteAppearance::PaletteAppearance(QObject* parent) : SystemAppearance(parent) {
  if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
}

bool PaletteAppearance::isDark() const {
  const QPalette palette = QGuiApplication::palette();
  return palette.color(QPalette::Window).lightness() <
         palette.color(QPalette::WindowText).lightness();
}

bool PaletteAppearance::eventFilter(QObject* watched, QEvent* event) {
  if (watched == QCoreApplication::instance() &&
      event->type() == QEvent::ApplicationPaletteChange) {
    Q_EMIT changed();
  }
  return false;
}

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

}  // namespace

PortalAppearance::PortalAppearance(QObject* parent) : SystemAppearance(parent) {
  connect(&palette_, &SystemAppearance::changed, this, [this] {
    if (!portalDark_) Q_EMIT changed();
  });
  if (!sessionBusRuns()) return;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  bus.connect(QString::fromLatin1(kPortalService), QString::fromLatin1(kPortalPath),
              QString::fromLatin1(kSettingsInterface), QStringLiteral("SettingChanged"), this,
              SLOT(onSettingChanged(QString, QString, QDBusVariant)));
  read(QString::fromLatin1(kColorSchemeKey));
  read(QString::fromLatin1(kAccentColorKey));
}

bool PortalAppearance::isDark() const { return portalDark_.value_or(palette_.isDark()); }

void PortalAppearance::read(const QString& key) {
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

void PortalAppearance::onSettingChanged(const QString& group, const QString& key,
                                        const QDBusVariant& value) {
  if (group == QLatin1String(kAppearanceGroup)) apply(key, value.variant());
}

void PortalAppearance::apply(const QString& key, const QVariant& wrapped) {
  const QVariant value = unwrapped(wrapped);
  if (key == QLatin1String(kColorSchemeKey)) {
    const auto dark = darkOfColorScheme(value);
    if (dark == portalDark_) return;
    portalDark_ = dark;
  } else if (key == QLatin1String(kAccentColorKey)) {
    std::optional<QRgb> accent;
    if (value.userType() == qMetaTypeId<QDBusArgument>()) {
      const QDBusArgument argument = value.value<QDBusArgument>();
      double r = -1, g = -1, b = -1;
      argument.beginStructure();
      argument >> r >> g >> b;
      argument.endStructure();
      accent = accentOfFractions(r, g, b);
    }
    if (accent == accent_) return;
    accent_ = accent;
  } else {
    return;
  }
  Q_EMIT changed();
}

std::optional<bool> PortalAppearance::darkOfColorScheme(const QVariant& value) {
  bool ok = false;
  const uint scheme = value.toUInt(&ok);
  if (!ok || (scheme != 1 && scheme != 2)) return std::nullopt;
  return scheme == 1;
}

std::optional<QRgb> PortalAppearance::accentOfFractions(double red, double green, double blue) {
  for (double f : {red, green, blue}) {
    if (!(f >= 0.0 && f <= 1.0)) return std::nullopt;
  }
  return QColor::fromRgbF(static_cast<float>(red), static_cast<float>(green),
                          static_cast<float>(blue))
      .rgba();
}

}  // namespace velmorin
