#pragma once

#include "core/app_info/environment.h"

#include <QString>

namespace velmorin {

/// What the running installation is: identity, release channel and operating system.
struct AppInfoEntity {
  QString name;
  QString version;
  QString buildNumber;
  Release release = Release::general;
  QString operatingSystem;
  QString operatingSystemVersion;
  Environment environment = Environment::prod;

  /// The version, followed by " " + the environment's name outside prod.
  QString presentVersion() const;
  /// Three lines: "name vX (build) [env]", "<release> release", "os [os version]".
  QString format() const;
  /// "VelmorinVPN/<version> (<os>) like ClashMeta v2ray sing-box".
  QString userAgent() const;
  /// "AppInfoEntity(name: ..., ..., environment: Environment.prod)".
  QString toString() const;

  friend bool operator==(const AppInfoEntity&, const AppInfoEntity&) = default;
};

size_t qHash(const AppInfoEntity& info, size_t seed = 0);

/// Builds the record of this executable: name, version and build number from the build,
/// release from the build's release setting, the real operating system ("linux" and its version
/// text), and `environment`.
AppInfoEntity loadAppInfo(Environment environment);

}  // namespace velmorin
