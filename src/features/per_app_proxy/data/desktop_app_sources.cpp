#include "features/per_app_proxy/data/desktop_app_sources.h"

#include "features/per_app_proxy/data/desktop_entries.h"
#include "features/per_app_proxy/data/icon_theme.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QImageReader>
#include <QSet>
#include <QStandardPaths>

#include <algorithm>
#include <stdexcept>

namespace velmorin {

namespace {

bool isUnder(const QString& path, const QString& folder) {
  const QString prefix = folder.endsWith(u'/') ? folder : folder + u'/';
  return path.startsWith(prefix);
}

/// The executable of a process folder: the target of its "exe" link, or empty when it cannot
/// be read. The kernel marks a replaced executable with " (deleted)".
QString executableOf(const QString& processDir) {
  QString target = QFileInfo(processDir + QStringLiteral("/exe")).symLinkTarget();
  static const QString kDeleted = QStringLiteral(" (deleted)");
  if (target.endsWith(kDeleted)) target.chop(kDeleted.size());
  // Anonymous executables ("memfd:...") have no file to pick or route by.
  return target.startsWith(u'/') ? target : QString();
}

/// The file name without its last extension; the file name when nothing stays.
QString fileStem(const QString& fileName) {
  const qsizetype dot = fileName.lastIndexOf(u'.');
  return dot > 0 ? fileName.left(dot) : fileName;
}

}  // namespace

std::vector<RunningProgram> scanRunningPrograms(const DesktopAppSources& sources) {
  if (sources.procRoot.isEmpty()) return {};
  const QDir root(sources.procRoot);
  if (!root.exists() || !root.isReadable())
    throw std::runtime_error("cannot list " + sources.procRoot.toStdString());
  std::vector<std::pair<qulonglong, QString>> processes;
  for (const QFileInfo& dir : root.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    bool numeric = false;
    const qulonglong pid = dir.fileName().toULongLong(&numeric);
    if (!numeric || dir.ownerId() != sources.uid) continue;
    processes.emplace_back(pid, dir.filePath());
  }
  std::sort(processes.begin(), processes.end());

  const DesktopEntryIndex entries = DesktopEntryIndex::scan(sources.dataDirs);
  std::vector<RunningProgram> programs;
  QSet<QString> seen;
  for (const auto& [pid, dir] : processes) {
    const QString path = executableOf(dir);
    if (path.isEmpty()) continue;
    const QString fileName = QFileInfo(path).fileName();
    if (fileName.isEmpty() || seen.contains(fileName.toLower())) continue;
    seen.insert(fileName.toLower());
    const auto entry = entries.find(path);
    const bool system = std::any_of(sources.systemFolders.begin(), sources.systemFolders.end(),
                                    [&](const QString& folder) { return isUnder(path, folder); });
    programs.push_back({path, entry ? entry->name : fileStem(fileName), system});
  }
  return programs;
}

QHash<QString, QByteArray> extractIcons(const QStringList& paths, const DesktopAppSources& sources,
                                        int size, std::stop_token stop) {
  QHash<QString, QByteArray> icons;
  if (paths.isEmpty()) return icons;
  const DesktopEntryIndex entries = DesktopEntryIndex::scan(sources.dataDirs);
  QStringList roots = sources.iconRoots;
  QStringList pixmapDirs;
  for (const QString& dir : sources.dataDirs) {
    roots << dir + QStringLiteral("/icons");
    pixmapDirs << dir + QStringLiteral("/pixmaps");
  }
  const IconThemeIndex theme(roots, pixmapDirs, sources.iconTheme, size);
  for (const QString& path : paths) {
    if (stop.stop_requested()) break;
    const QString fileName = QFileInfo(path).fileName();
    const auto entry = entries.find(path);
    QString file = entry ? theme.find(entry->icon) : QString();
    if (file.isEmpty()) file = theme.find(fileName);
    if (file.isEmpty()) continue;

    QImageReader reader(file);
    const QSize natural = reader.size();
    if (!natural.isValid())
      reader.setScaledSize(QSize(size, size));
    else if (natural.width() > size || natural.height() > size)
      reader.setScaledSize(natural.scaled(size, size, Qt::KeepAspectRatio));
    const QImage image = reader.read();
    if (image.isNull()) continue;
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (image.save(&buffer, "PNG")) icons.insert(fileName.toLower(), png);
  }
  return icons;
}

}  // namespace velmorin
