#include "features/per_app_proxy/data/icon_theme.h"

#include "features/per_app_proxy/data/ini_groups.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace velmorin {

namespace {

struct ThemeFolder {
  QString path;  // relative to the theme's folder
  int distance = 0;
};

int toInt(const QString& text, int fallback) {
  bool ok = false;
  const int value = text.toInt(&ok);
  return ok ? value : fallback;
}

/// How far a theme folder is from the wanted size (0: it serves that size).
int sizeDistance(const QHash<QString, QString>& folder, int size) {
  const int nominal = toInt(folder.value(QStringLiteral("Size")), 0);
  const QString type = folder.value(QStringLiteral("Type"), QStringLiteral("Threshold"));
  if (type == QLatin1String("Fixed")) return std::abs(nominal - size);
  int low = nominal;
  int high = nominal;
  if (type == QLatin1String("Scalable")) {
    low = toInt(folder.value(QStringLiteral("MinSize")), nominal);
    high = toInt(folder.value(QStringLiteral("MaxSize")), nominal);
  } else {
    const int threshold = toInt(folder.value(QStringLiteral("Threshold")), 2);
    low = nominal - threshold;
    high = nominal + threshold;
  }
  if (size < low) return low - size;
  if (size > high) return size - high;
  return 0;
}

bool holdsApplications(const QString& path, const QHash<QString, QString>& folder) {
  const QString context = folder.value(QStringLiteral("Context"));
  if (!context.isEmpty()) return context == QLatin1String("Applications");
  return path.contains(QLatin1String("apps"));
}

}  // namespace

IconThemeIndex::IconThemeIndex(const QStringList& roots, const QStringList& pixmapDirs,
                               const QString& theme, int size) {
  // The theme, its parents breadth first, then "hicolor" (the fallback of every theme).
  QStringList queue{theme};
  QSet<QString> seen;
  for (qsizetype i = 0; i < queue.size(); ++i) {
    const QString name = queue[i];
    if (!name.isEmpty() && !seen.contains(name)) {
      seen.insert(name);
      queue << addTheme(roots, name, size);
    }
    if (i == queue.size() - 1 && !queue.contains(QLatin1String("hicolor")))
      queue << QStringLiteral("hicolor");
  }
  for (const QString& dir : pixmapDirs) addFolder(dir);
}

QStringList IconThemeIndex::addTheme(const QStringList& roots, const QString& name, int size) {
  QStringList themeDirs;
  IniGroups index;
  for (const QString& root : roots) {
    const QString dir = root + u'/' + name;
    if (!QFileInfo(dir).isDir()) continue;
    themeDirs << dir;
    if (index.isEmpty()) index = readIniGroups(dir + QStringLiteral("/index.theme"));
  }
  const auto head = index.value(QStringLiteral("Icon Theme"));
  std::vector<ThemeFolder> folders;
  for (QString path : head.value(QStringLiteral("Directories")).split(u',', Qt::SkipEmptyParts)) {
    path = path.trimmed();
    const auto folder = index.value(path);
    if (holdsApplications(path, folder)) folders.push_back({path, sizeDistance(folder, size)});
  }
  std::stable_sort(folders.begin(), folders.end(), [](const ThemeFolder& a, const ThemeFolder& b) {
    return a.distance < b.distance;
  });
  for (const auto& folder : folders) {
    for (const QString& dir : themeDirs) addFolder(dir + u'/' + folder.path);
  }
  QStringList parents;
  for (const QString& parent :
       head.value(QStringLiteral("Inherits")).split(u',', Qt::SkipEmptyParts))
    parents << parent.trimmed();
  return parents;
}

void IconThemeIndex::addFolder(const QString& folder) {
  static const QStringList kFormats{QStringLiteral("png"), QStringLiteral("svg"),
                                    QStringLiteral("xpm")};
  const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files | QDir::Readable);
  for (const QString& format : kFormats) {
    for (const QFileInfo& file : files) {
      if (file.suffix() != format) continue;
      const QString name = file.completeBaseName();
      if (!files_.contains(name)) files_.insert(name, file.filePath());
    }
  }
}

QString IconThemeIndex::find(const QString& iconName) const {
  if (iconName.isEmpty()) return {};
  if (QDir::isAbsolutePath(iconName)) return QFileInfo(iconName).isFile() ? iconName : QString();
  return files_.value(iconName);
}

}  // namespace velmorin
