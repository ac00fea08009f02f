#include "features/desktop/data/auto_start_entry.h"

#include "features/shortcut/data/url_scheme_registration.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace velmorin {

namespace {

// Undoes the escapes of a desktop entry string value (\s \n \t \r \\).
QString unescapeString(const QString& value) {
  QString out;
  for (qsizetype i = 0; i < value.size(); ++i) {
    const QChar c = value[i];
    if (c != QLatin1Char('\\') || i + 1 == value.size()) {
      out += c;
      continue;
    }
    const QChar next = value[++i];
    switch (next.unicode()) {
      case 's':
        out += QLatin1Char(' ');
        break;
      case 'n':
        out += QLatin1Char('\n');
        break;
      case 't':
        out += QLatin1Char('\t');
        break;
      case 'r':
        out += QLatin1Char('\r');
        break;
      default:
        out += next;  // "\\" and anything unknown
    }
  }
  return out;
}

// The value of `key` in the [Desktop Entry] group of `text`.
std::optional<QString> entryValue(const QString& text, const QString& key) {
  bool inMainGroup = false;
  for (const QString& rawLine : text.split(QLatin1Char('\n'))) {
    const QString line = rawLine.trimmed();
    if (line.startsWith(QLatin1Char('['))) {
      inMainGroup = line == QLatin1String("[Desktop Entry]");
      continue;
    }
    if (!inMainGroup) continue;
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq < 0 || line.left(eq).trimmed() != key) continue;
    return line.mid(eq + 1).trimmed();
  }
  return std::nullopt;
}

bool containsControlCharacter(const QString& text) {
  for (const QChar c : text)
    if (c.category() == QChar::Other_Control) return true;
  return false;
}

}  // namespace

QString execProgram(const QString& execValue) {
  const QString exec = unescapeString(execValue);
  QString program;
  if (exec.startsWith(QLatin1Char('"'))) {
    // Inside quotes a backslash escapes '"', '`', '$' and '\'.
    for (qsizetype i = 1; i < exec.size(); ++i) {
      const QChar c = exec[i];
      if (c == QLatin1Char('"')) break;
      if (c == QLatin1Char('\\') && i + 1 < exec.size()) {
        program += exec[++i];
        continue;
      }
      program += c;
    }
  } else {
    program = exec.section(QLatin1Char(' '), 0, 0);
  }
  return program.replace(QLatin1String("%%"), QLatin1String("%"));
}

QString userAutoStartLocation() {
  const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
  const QString configHome =
      QDir::isAbsolutePath(xdg) ? xdg : QDir::homePath() + QStringLiteral("/.config");
  return configHome + QStringLiteral("/autostart");
}

QString AutoStartEntry::path() const {
  return QDir(location_).filePath(appName_ + QStringLiteral(".desktop"));
}

bool AutoStartEntry::isEnabled() const {
  QFile file(path());
  if (!file.open(QIODevice::ReadOnly)) return false;
  const QString text = QString::fromUtf8(file.readAll());
  if (entryValue(text, QStringLiteral("Hidden")) == QStringLiteral("true")) return false;
  const std::optional<QString> exec = entryValue(text, QStringLiteral("Exec"));
  return exec && execProgram(*exec) == executable_;
}

void AutoStartEntry::enable() const {
  // A line break in a name or path would add lines of its own to the entry.
  if (containsControlCharacter(executable_) || containsControlCharacter(appName_))
    throw AutoStartError(
        QStringLiteral("the executable path or the name holds a control character"));
  if (!QDir().mkpath(location_)) throw AutoStartError(QStringLiteral("cannot create ") + location_);
  QSaveFile file(path());
  if (!file.open(QIODevice::WriteOnly))
    throw AutoStartError(QStringLiteral("cannot write ") + path());
  const QString entry = QStringLiteral(
                            "[Desktop Entry]\n"
                            "Type=Application\n"
                            "Name=%1\n"
                            "Exec=%2\n"
                            "Terminal=false\n"
                            "X-GNOME-Autostart-enabled=true\n")
                            .arg(appName_, quotedExecArgument(executable_));
  file.write(entry.toUtf8());
  if (!file.commit()) throw AutoStartError(QStringLiteral("cannot write ") + path());
}

void AutoStartEntry::disable() const {
  if (!isEnabled()) return;
  if (!QFile::remove(path())) throw AutoStartError(QStringLiteral("cannot remove ") + path());
}

}  // namespace velmorin
