#include "features/shortcut/data/url_scheme_registration.h"

#include "core/logger/logger.h"

#include "build_settings.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace velmorin {

QString userUrlSchemeLocation() {
  const QString xdg = qEnvironmentVariable("XDG_DATA_HOME");
  if (QDir::isAbsolutePath(xdg)) return xdg;
  return QDir::homePath() + QStringLiteral("/.local/share");
}

QString quotedExecArgument(const QString& path) {
  // Inside double quotes, '"', '`', '$' and '\' are escaped with a backslash; then the Exec
  // value as a string escapes every backslash again, and '%' is written "%%".
  QString quoted;
  for (const QChar c : path) {
    if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$'))
      quoted += QLatin1String("\\\\") + c;
    else if (c == QLatin1Char('\\'))
      quoted += QLatin1String("\\\\\\\\");
    else if (c == QLatin1Char('%'))
      quoted += QLatin1String("%%");
    else
      quoted += c;
  }
  return QLatin1Char('"') + quoted + QLatin1Char('"');
}

bool registerUrlScheme(const QString& executable, const QString& location, CommandRunner& runner) {
  for (const QChar c : executable) {
    if (c.category() == QChar::Other_Control) {
      Logger::auth().warning(QStringLiteral(
          "URL scheme not registered: the executable path holds a control character"));
      return false;
    }
  }
  const QString folder = QDir(location).filePath(QStringLiteral("applications"));
  if (!QDir().mkpath(folder)) return false;
  const QString mime = QStringLiteral("x-scheme-handler/") + urlScheme;
  const QString path = QDir(folder).filePath(urlHandlerEntryName);
  const QString entry =
      QStringLiteral(
          "[Desktop Entry]\n"
          "Type=Application\n"
          "Name=%3\n"
          "Exec=%1 %u\n"
          "Terminal=false\n"
          "NoDisplay=true\n"
          "MimeType=%2;\n")
          .arg(quotedExecArgument(executable), mime, QString::fromUtf8(settings::kAppName));
  const QByteArray bytes = entry.toUtf8();
  // An entry that already says the same is left as it is: a save waits for the disk, and this
  // runs before the window's first frame.
  QFile current(path);
  if (!current.open(QIODevice::ReadOnly) || current.read(bytes.size() + 1) != bytes) {
    current.close();
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.write(bytes);
    if (!file.commit()) return false;
  }

  const QString xdgMime = QStringLiteral("xdg-mime");
  if (runner.isAvailable(xdgMime))
    runner.start(xdgMime, {QStringLiteral("default"), urlHandlerEntryName, mime});
  return true;
}

}  // namespace velmorin
