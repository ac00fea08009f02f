#include "core/platform/kioslaverc.h"

#include <algorithm>

namespace velmorin {
namespace {

const QByteArray kGroupHeader = QByteArrayLiteral("[Proxy Settings]");

bool isHeader(const QByteArray& line) { return line.trimmed().startsWith('['); }

/// A line that holds a value: neither empty, a comment nor a group's header.
bool isEntry(const QByteArray& line) {
  const QByteArray text = line.trimmed();
  return !text.isEmpty() && !text.startsWith('#') && !text.startsWith('[');
}

bool isBlank(const QByteArray& line) { return line.trimmed().isEmpty(); }

/// The entry's key as written before '=', or empty for a line without one.
QByteArray keyOf(const QByteArray& line) {
  const qsizetype equals = line.indexOf('=');
  return equals < 0 ? QByteArray() : line.left(equals).trimmed();
}

bool endsLine(const QByteArray& line) { return line.endsWith('\n'); }

}  // namespace

KioProxySettings::KioProxySettings(const QByteArray& text) {
  qsizetype start = 0;
  while (start < text.size()) {
    const qsizetype end = text.indexOf('\n', start);
    if (end < 0) {
      lines_ << text.mid(start);
      break;
    }
    lines_ << text.mid(start, end + 1 - start);
    start = end + 1;
  }
}

QByteArray KioProxySettings::text() const {
  QByteArray text;
  for (const QByteArray& line : lines_) text += line;
  return text;
}

bool KioProxySettings::hasValues() const {
  return std::any_of(lines_.begin(), lines_.end(), isEntry);
}

QList<qsizetype> KioProxySettings::linesOf(const QByteArray& key) const {
  QList<qsizetype> found;
  bool inGroup = false;
  for (qsizetype i = 0; i < lines_.size(); ++i) {
    if (isHeader(lines_[i]))
      inGroup = lines_[i].trimmed() == kGroupHeader;
    else if (inGroup && isEntry(lines_[i]) && keyOf(lines_[i]) == key)
      found << i;
  }
  return found;
}

qsizetype KioProxySettings::lastHeader() const {
  for (qsizetype i = lines_.size() - 1; i >= 0; --i)
    if (isHeader(lines_[i]) && lines_[i].trimmed() == kGroupHeader) return i;
  return -1;
}

qsizetype KioProxySettings::sectionEnd(qsizetype header) const {
  qsizetype end = header + 1;
  while (end < lines_.size() && !isHeader(lines_[end])) ++end;
  return end;
}

std::optional<QString> KioProxySettings::value(const QString& key) const {
  const QList<qsizetype> found = linesOf(key.toUtf8());
  if (found.isEmpty()) return std::nullopt;
  QByteArray line = lines_[found.last()];
  if (endsLine(line)) line.chop(1);
  return QString::fromUtf8(line.mid(line.indexOf('=') + 1));
}

void KioProxySettings::setValue(const QString& key, const std::optional<QString>& value) {
  const QByteArray name = key.toUtf8();
  const QList<qsizetype> found = linesOf(name);
  if (!value) {
    // From the last line on, so that the lines before keep their places; a section left empty
    // goes as well.
    for (auto it = found.rbegin(); it != found.rend(); ++it) {
      qsizetype header = *it;
      while (!isHeader(lines_[header])) --header;
      lines_.removeAt(*it);
      const qsizetype end = sectionEnd(header);
      if (std::any_of(lines_.begin() + header + 1, lines_.begin() + end,
                      [](const QByteArray& line) { return !isBlank(line); }))
        continue;
      lines_.removeAt(header);
      if (header > 0 && isBlank(lines_[header - 1])) lines_.removeAt(header - 1);
    }
    return;
  }
  const QByteArray text = value->toUtf8();
  if (!found.isEmpty()) {
    QByteArray& line = lines_[found.last()];
    line = line.left(line.indexOf('=') + 1) + text + (endsLine(line) ? "\n" : "");
    return;
  }
  const QByteArray entry = name + '=' + text + '\n';
  qsizetype header = lastHeader();
  if (header < 0) {
    // A new group at the end, an empty line before it as KDE writes them.
    if (!lines_.isEmpty() && !endsLine(lines_.last())) lines_.last() += '\n';
    if (!lines_.isEmpty()) lines_ << QByteArrayLiteral("\n");
    lines_ << kGroupHeader + '\n' << entry;
    return;
  }
  // After the group's last line that is not empty.
  qsizetype at = sectionEnd(header);
  while (at - 1 > header && isBlank(lines_[at - 1])) --at;
  if (!endsLine(lines_[at - 1])) lines_[at - 1] += '\n';
  lines_.insert(at, entry);
}

}  // namespace velmorin
