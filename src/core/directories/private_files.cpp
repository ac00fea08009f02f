#include "core/directories/private_files.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>

namespace velmorin {

namespace {

// When the program was loaded (set before main runs).
const QDateTime kProcessStart = QDateTime::currentDateTimeUtc();

}  // namespace

void removeStaleTemporaries(const QString& path) {
  const QFileInfo info(path);
  // The names our own writes (and Qt's save files) give the staged copy: "<name>." and six
  // letters or digits.
  const QRegularExpression staged(QStringLiteral("^") +
                                  QRegularExpression::escape(info.fileName()) +
                                  QStringLiteral("\\.[A-Za-z0-9]{6}$"));
  const QDir folder = info.absoluteDir();
  for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
    if (staged.match(name).hasMatch()) QFile::remove(folder.filePath(name));
  }
}

void removeStaleTemporariesIn(const QString& folder) {
  const QRegularExpression staged(QStringLiteral("^[^.].*\\.[^.]+\\.[A-Za-z0-9]{6}$"));
  QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QFileInfo info(it.next());
    if (!staged.match(info.fileName()).hasMatch() || info.isSymLink()) continue;
    // What this process stages is younger than it: a write of this run is never taken away.
    if (info.lastModified() < kProcessStart) QFile::remove(info.filePath());
  }
}

std::optional<QString> keepDamagedFile(const QString& path) {
  if (!QFileInfo::exists(path)) return std::nullopt;
  const QString base = path + QStringLiteral(".damaged");
  for (int n = 1; n < 1000; ++n) {
    const QString backup = n == 1 ? base : base + QStringLiteral("-%1").arg(n);
    if (QFileInfo::exists(backup) || QFileInfo(backup).isSymLink()) continue;
    if (QFile::rename(path, backup)) return backup;
    break;
  }
  return std::nullopt;
}

}  // namespace velmorin
