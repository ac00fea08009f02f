#include "features/app_update/model/release_notes.h"

namespace velmorin {

QList<ReleaseNoteLine> releaseNoteLines(const QString& notes) {
  QList<ReleaseNoteLine> lines;
  for (const QString& line : notes.split(QLatin1Char('\n'))) {
    if (line.trimmed().isEmpty()) continue;
    const qsizetype space = line.indexOf(QLatin1Char(' '));
    if (space < 0 || line.size() < 2) {
      lines.append({std::nullopt, line});
    } else {
      lines.append({line.left(space), line.mid(space + 1)});
    }
  }
  return lines;
}

}  // namespace velmorin
