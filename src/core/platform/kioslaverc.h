#pragma once

// KDE's "kioslaverc" as text, edited in place: the values of its group "Proxy Settings" are read
// and changed line by line, and every other byte of the file stays as it was. A value is the
// file's own text after "key=" (as KDE's configuration classes write it, escapes included), so
// that a value read and written back gives the same bytes.

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace velmorin {

class KioProxySettings {
 public:
  explicit KioProxySettings(const QByteArray& text = {});

  /// The value of `key` in the group, the last one when the group or the key comes twice;
  /// nothing when the key has none.
  std::optional<QString> value(const QString& key) const;
  /// Sets `key` (its last line changed, or a line added at the group's end; the group added at
  /// the file's end when there is none), or for nothing removes every line of it. A group left
  /// without any line by a removal goes too, with the empty line before it.
  void setValue(const QString& key, const std::optional<QString>& value);
  QByteArray text() const;
  /// Whether any group holds a value (a file without one is as good as none).
  bool hasValues() const;

 private:
  /// The lines of `key` in the group, in order.
  QList<qsizetype> linesOf(const QByteArray& key) const;
  /// The header of the group's last appearance, or -1.
  qsizetype lastHeader() const;
  /// The line after the section that starts at `header`.
  qsizetype sectionEnd(qsizetype header) const;

  // Each with its line break, the last one without when the text ends without.
  QList<QByteArray> lines_;
};

}  // namespace velmorin
