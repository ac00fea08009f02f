#include "core/app_info/app_info_entity.h"

#include "build_settings.h"

#include <QHashFunctions>
#include <QSysInfo>

namespace velmorin {

QString name(Environment environment) {
  switch (environment) {
    case Environment::prod:
      return QStringLiteral("prod");
  }
  return {};
}

QString key(Release release) {
  switch (release) {
    case Release::general:
      return QString();
    case Release::googlePlay:
      return QStringLiteral("google-play");
  }
  return {};
}

QString name(Release release) {
  switch (release) {
    case Release::general:
      return QStringLiteral("general");
    case Release::googlePlay:
      return QStringLiteral("googlePlay");
  }
  return {};
}

Release readRelease() {
  const QString setting = QString::fromUtf8(settings::kRelease);
  for (Release release : {Release::general, Release::googlePlay}) {
    if (key(release) == setting) return release;
  }
  return Release::general;
}

QString AppInfoEntity::presentVersion() const {
  if (environment == Environment::prod) return version;
  return version + QLatin1Char(' ') + velmorin::name(environment);
}

QString AppInfoEntity::format() const {
  return name + QStringLiteral(" v") + version + QStringLiteral(" (") + buildNumber +
         QStringLiteral(") [") + velmorin::name(environment) + QStringLiteral("]\n") +
         velmorin::name(release) + QStringLiteral(" release\n") + operatingSystem +
         QStringLiteral(" [") + operatingSystemVersion + QLatin1Char(']');
}

QString AppInfoEntity::userAgent() const {
  return QStringLiteral("VelmorinVPN/") + version + QStringLiteral(" (") + operatingSystem +
         QStringLiteral(") like ClashMeta v2ray sing-box");
}

QString AppInfoEntity::toString() const {
  return QStringLiteral("AppInfoEntity(name: ") + name + QStringLiteral(", version: ") + version +
         QStringLiteral(", buildNumber: ") + buildNumber + QStringLiteral(", release: Release.") +
         velmorin::name(release) + QStringLiteral(", operatingSystem: ") + operatingSystem +
         QStringLiteral(", operatingSystemVersion: ") + operatingSystemVersion +
         QStringLiteral(", environment: Environment.") + velmorin::name(environment) +
         QLatin1Char(')');
}

size_t qHash(const AppInfoEntity& info, size_t seed) {
  return qHashMulti(seed, info.name, info.version, info.buildNumber, static_cast<int>(info.release),
                    info.operatingSystem, info.operatingSystemVersion,
                    static_cast<int>(info.environment));
}

AppInfoEntity loadAppInfo(Environment environment) {
  AppInfoEntity info;
  info.name = QString::fromUtf8(settings::kAppName);
  info.version = QString::fromUtf8(settings::kAppVersion);
  info.buildNumber = QString::fromUtf8(settings::kBuildNumber);
  info.release = readRelease();
  // The system's short name as the user agent gives it: "linux", or "windows" (Qt's kernel type
  // there is "winnt").
  const QString kernel = QSysInfo::kernelType();
  info.operatingSystem = kernel == QLatin1String("winnt") ? QStringLiteral("windows") : kernel;
  info.operatingSystemVersion =
      QSysInfo::prettyProductName() + QStringLiteral(", kernel ") + QSysInfo::kernelVersion();
  info.environment = environment;
  return info;
}

}  // namespace velmorin
