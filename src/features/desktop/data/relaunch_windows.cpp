#include "features/desktop/data/relaunch.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <windows.h>

#include <stdexcept>
#include <vector>

namespace velmorin {
namespace {

// The system's command processor by its full path: a bare "cmd" would be looked for beside the
// client and in the current folder first.
QString commandProcessor() {
  std::vector<wchar_t> folder(MAX_PATH);
  UINT length = ::GetSystemDirectoryW(folder.data(), UINT(folder.size()));
  if (length >= folder.size()) {
    folder.resize(length + 1);
    length = ::GetSystemDirectoryW(folder.data(), UINT(folder.size()));
  }
  if (length == 0 || length >= folder.size())
    throw std::runtime_error("cannot find the system folder");
  return QString::fromWCharArray(folder.data(), int(length)) + QStringLiteral("\\cmd.exe");
}

}  // namespace

// The variable is read with delayed expansion: its value goes in as it is, a '%' of the path
// included, and is never expanded again.
QString relaunchScript() {
  return QStringLiteral(
             "@echo off\r\nsetlocal EnableDelayedExpansion\r\nping 127.0.0.1 -n 3 >nul\r\n"
             "start \"\" \"!%1!\"\r\n")
      .arg(kRelaunchExecutableVariable);
}

RelaunchCommand prepareRelaunch(const QString& executable, const QString& tempFolder) {
  QTemporaryDir folder(QDir(tempFolder).filePath(QStringLiteral("vvpn_reset_XXXXXX")));
  if (!folder.isValid())
    throw std::runtime_error("cannot create a folder in " + tempFolder.toStdString() + ": " +
                             folder.errorString().toStdString());
  folder.setAutoRemove(false);
  const QString script = folder.filePath(QStringLiteral("relaunch.bat"));
  QFile file(script);
  const QByteArray text = relaunchScript().toLatin1();
  if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.flush())
    throw std::runtime_error("cannot write " + script.toStdString() + ": " +
                             file.errorString().toStdString());
  // The script reads its lines in the console's code page; the path, in any script, goes to it
  // through the environment, which the command processor holds in full.
  const std::wstring path = QDir::toNativeSeparators(executable).toStdWString();
  if (!::SetEnvironmentVariableW(kRelaunchExecutableVariable.toStdWString().c_str(), path.c_str()))
    throw std::runtime_error("cannot pass the executable's path to the script");
  return {commandProcessor(), {QStringLiteral("/c"), QDir::toNativeSeparators(script)}};
}

}  // namespace velmorin
