#include "features/per_app_proxy/data/ini_groups.h"

#include <QFile>

namespace velmorin {

IniGroups readIniGroups(const QString& path) {
  IniGroups groups;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return groups;
  QHash<QString, QString>* group = nullptr;
  while (!file.atEnd()) {
    const QString line = QString::fromUtf8(file.readLine()).trimmed();
    if (line.isEmpty() || line.startsWith(u'#')) continue;
    if (line.startsWith(u'[') && line.endsWith(u']')) {
      group = &groups[line.mid(1, line.size() - 2)];
      continue;
    }
    const qsizetype eq = line.indexOf(u'=');
    if (!group || eq <= 0) continue;
    const QString key = line.left(eq).trimmed();
    if (!group->contains(key)) group->insert(key, line.mid(eq + 1).trimmed());
  }
  return groups;
}

}  // namespace velmorin
