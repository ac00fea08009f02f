#include "features/per_app_proxy/data/desktop_entries.h"

#include "features/per_app_proxy/data/ini_groups.h"

#include <QDirIterator>
#include <QFileInfo>

namespace velmorin {

namespace {

/// The words of an Exec line; double quotes group (with backslash escapes inside them).
QStringList execWords(const QString& exec) {
  QStringList words;
  QString word;
  bool quoted = false;
  bool started = false;
  for (qsizetype i = 0; i < exec.size(); ++i) {
    const QChar c = exec[i];
    if (quoted) {
      if (c == u'\\' && i + 1 < exec.size())
        word += exec[++i];
      else if (c == u'"')
        quoted = false;
      else
        word += c;
    } else if (c == u'"') {
      quoted = started = true;
    } else if (c.isSpace()) {
      if (started) words << word;
      word.clear();
      started = false;
    } else {
      word += c;
      started = true;
    }
  }
  if (started) words << word;
  return words;
}

/// The program an Exec line starts: its first word, after "env" and its assignments.
QString programOfExec(const QString& exec) {
  const QStringList words = execWords(exec);
  qsizetype i = 0;
  if (i < words.size() && QFileInfo(words[i]).fileName() == QLatin1String("env")) {
    ++i;
    while (i < words.size() && (words[i].contains(u'=') || words[i].startsWith(u'-'))) ++i;
  }
  return i < words.size() ? QFileInfo(words[i]).fileName() : QString();
}

}  // namespace

DesktopEntryIndex DesktopEntryIndex::scan(const QStringList& dataDirs) {
  DesktopEntryIndex index;
  for (const QString& dir : dataDirs) {
    QDirIterator it(dir + QStringLiteral("/applications"), {QStringLiteral("*.desktop")},
                    QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const IniGroups groups = readIniGroups(it.next());
      const auto entry = groups.constFind(QStringLiteral("Desktop Entry"));
      if (entry == groups.cend()) continue;
      if (entry->value(QStringLiteral("Type")) != QLatin1String("Application")) continue;
      const QString name = entry->value(QStringLiteral("Name"));
      if (name.trimmed().isEmpty()) continue;
      QString program = QFileInfo(entry->value(QStringLiteral("TryExec"))).fileName();
      if (program.isEmpty()) program = programOfExec(entry->value(QStringLiteral("Exec")));
      if (program.isEmpty() || index.byProgram_.contains(program)) continue;
      index.byProgram_.insert(program, {name, entry->value(QStringLiteral("Icon"))});
    }
  }
  return index;
}

std::optional<DesktopApp> DesktopEntryIndex::find(const QString& path) const {
  const auto it = byProgram_.constFind(QFileInfo(path).fileName());
  if (it == byProgram_.cend()) return std::nullopt;
  return *it;
}

}  // namespace velmorin
