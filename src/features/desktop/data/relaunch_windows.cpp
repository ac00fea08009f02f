#include "features/desktop/data/relaunch.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <windows.h>

#include <stdexcept>
#include <vector>

namespace velmorin {
namespace {

bool isAscii(const QString& text) {
  for (const QChar c : text)
    if (c.unicode() > 0x7f) return false;
  return true;
}

// The script is read in the console's code page: a path beyond ASCII goes by its short form.
QString scriptSafePath(const QString& path) {
  if (isAscii(path)) return path;
  const std::wstring wide = path.toStdWString();
  const DWORD size = ::GetShortPathNameW(wide.c_str(), nullptr, 0);
  if (size == 0) return path;
  std::vector<wchar_t> buffer(size);
  const DWORD written = ::GetShortPathNameW(wide.c_str(), buffer.data(), size);
  if (written == 0 || written >= size) return path;
  const QString shortPath = QString::fromWCharArray(buffer.data(), written);
  return isAscii(shortPath) ? shortPath : path;
}

}  // namespace

QString relaunchScript(const QString& executable) {
  QString path = QDir::toNativeSeparators(executable);
  path.replace(QLatin1Char('%'), QLatin1String("%%"));
  return QStringLiteral("@echo off\r\nping 127.0.0.1 -n 3 >nul\r\nstart \"\" \"%1\"\r\n").arg(path);
}

RelaunchCommand prepareRelaunch(const QString& executable, const QString& tempFolder) {
  QTemporaryDir folder(QDir(tempFolder).filePath(QStringLiteral("vvpn_reset_XXXXXX")));
  if (!folder.isValid())
    throw std::runtime_error("cannot create a folder in " + tempFolder.toStdString() + ": " +
                             folder.errorString().toStdString());
  folder.setAutoRemove(false);
  const QString script = folder.filePath(QStringLiteral("relaunch.bat"));
  QFile file(script);
  const QByteArray text = relaunchScript(scriptSafePath(executable)).toLocal8Bit();
  if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.flush())
    throw std::runtime_error("cannot write " + script.toStdString() + ": " +
                             file.errorString().toStdString());
  return {QStringLiteral("cmd"), {QStringLiteral("/c"), QDir::toNativeSeparators(script)}};
}

}  // namespace velmorin
