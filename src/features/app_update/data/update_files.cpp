#include "features/app_update/data/update_files.h"

#include "core/logger/logger.h"
#include "utils/uri_utils.h"

#include <QFileInfo>

namespace velmorin {
namespace {

const QString kUpdatePrefix = QStringLiteral("velmorinvpn-update-");
const QStringList kKnownExtensions = {QStringLiteral(".apk"), QStringLiteral(".exe"),
                                      QStringLiteral(".msi"), QStringLiteral(".dmg"),
                                      QStringLiteral(".pkg"), QStringLiteral(".appimage")};

// The text from the last "." of `name`, or nothing when there is none or it is the first character.
QString lastDotPart(const QString& name) {
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  return dot > 0 ? name.mid(dot) : QString();
}

}  // namespace

QString installerExtension(const QString& updateUrl) {
  const QUrl url(updateUrl, QUrl::StrictMode);
  const QString path = url.isValid() ? url.path() : updateUrl;
  const QString candidate = lastDotPart(path.mid(path.lastIndexOf(QLatin1Char('/')) + 1));
  return kKnownExtensions.contains(candidate.toLower()) ? candidate : QStringLiteral(".exe");
}

QString installerFileName(qint64 versionCode, const QString& updateUrl) {
  return kUpdatePrefix + QString::number(versionCode) + installerExtension(updateUrl);
}

bool isUpdateFileName(const QString& fileName) {
  QString name = fileName.toLower();
  if (name.startsWith(kUpdatePrefix)) return true;
  if (!name.startsWith(QStringLiteral("velmorinvpn"))) return false;
  if (name.endsWith(QStringLiteral(".part"))) name.chop(5);
  return kKnownExtensions.contains(lastDotPart(name));
}

bool isAllowedUpdateUrl(const QUrl& url) { return isSecureWebLink(url); }

void cleanupStaleUpdateFiles(const QDir& dir, const QSet<QString>& keep, const Logger& log) {
  try {
    if (!dir.exists()) return;
    const QFileInfoList entries = dir.entryInfoList(
        QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo& entry : entries) {
      const QString path = entry.absoluteFilePath();
      if (keep.contains(path)) continue;
      const QString name = entry.fileName();
      if (name.isEmpty()) continue;
      bool removed = true;
      if (entry.isDir() && !entry.isSymLink()) {
        if (!name.toLower().startsWith(kUpdatePrefix)) continue;
        log.debug(QStringLiteral("Removing stale update dir: ") + path);
        removed = QDir(path).removeRecursively();
      } else {
        if (!isUpdateFileName(name)) continue;
        log.debug(QStringLiteral("Removing stale update file: ") + path);
        removed = QFile::remove(path);
      }
      if (!removed) log.warning(QStringLiteral("Failed to delete %1: cannot remove it").arg(path));
    }
  } catch (...) {
    log.warning(QStringLiteral("Failed to cleanup stale update files: ") +
                AnyError::current().toString());
  }
}

}  // namespace velmorin
