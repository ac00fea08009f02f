/*
 * Resolves the client's folders through Qt's standard locations, except the private temporary
 * folder, which prefers the session's runtime directory.
 */
#include "core/directories/known_folders.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

namespace velmorin {

QString knownFolderPath(KnownFolder folder) {
  switch (folder) {
    case KnownFolder::appData:
      return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    case KnownFolder::documents:
      return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    case KnownFolder::privateTemp: {
      const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
      // A runtime directory that is named but does not exist counts as none, so the path then
      // falls under the cache folder.
      if (runtime.isEmpty() || !QDir(runtime).exists())
        return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) +
               QStringLiteral("/tmp");
      return runtime + QLatin1Char('/') + QCoreApplication::applicationName().toLower();
    }
  }
  return {};
}

}  // namespace velmorin
