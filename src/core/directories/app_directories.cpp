#include "core/directories/app_directories.h"

#include "core/platform/private_files.h"

#include <QCoreApplication>
#include <QStandardPaths>

namespace velmorin {

DirectoryLocations DirectoryLocations::standard() {
  DirectoryLocations locations;
  locations.appData = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  const QString folder = QCoreApplication::applicationName().toLower();
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  locations.privateTemp =
      runtime.isEmpty() || !QDir(runtime).exists()
          ? QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/tmp")
          : runtime + QLatin1Char('/') + folder;
  return locations;
}

Directories loadDirectories(const DirectoryLocations& locations) {
  const QDir base(locations.appData);
  if (!base.exists() && !QDir().mkpath(base.absolutePath())) {
    throw PrivateFileError(QStringLiteral("cannot create ") + base.absolutePath());
  }
  ensurePrivateDirectory(locations.privateTemp);
  return Directories{base, QDir(locations.privateTemp), base};
}

}  // namespace velmorin
