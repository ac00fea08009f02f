/*
 * Builds the client's folder paths from the shell's known folders and the system's temporary path,
 * in Qt's '/' notation. The shell can yield no path, in which case the application data and
 * documents results are empty, while the temporary folder falls back on Qt's own.
 */
#include "core/directories/known_folders.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include <vector>

namespace velmorin {
namespace {

// The shell's path of a known folder, with '/' separators; empty when it has none.
QString shellFolder(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  QString result;
  if (SUCCEEDED(::SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, &path)))
    result = QDir::fromNativeSeparators(QString::fromWCharArray(path));
  ::CoTaskMemFree(path);  // also when the call failed
  return result;
}

QString systemTempPath() {
  std::vector<wchar_t> buffer(MAX_PATH + 1);
  // On success the length excludes the terminating null; a buffer too small yields the needed size
  // instead, hence the test against the buffer's size.
  const DWORD length = ::GetTempPathW(DWORD(buffer.size()), buffer.data());
  if (length == 0 || length >= buffer.size()) return QDir::tempPath();
  // Drops the trailing separator the system appends, since the caller adds its own.
  return QDir::cleanPath(
      QDir::fromNativeSeparators(QString::fromWCharArray(buffer.data(), length)));
}

}  // namespace

QString knownFolderPath(KnownFolder folder) {
  switch (folder) {
    case KnownFolder::appData: {
      QString path = shellFolder(FOLDERID_RoamingAppData);
      // Appending the names to an empty path would give one from the root, such as "/name".
      if (path.isEmpty()) return path;
      // Where Qt's own application data location is, its test mode included.
      if (QStandardPaths::isTestModeEnabled()) path += QStringLiteral("/qttest");
      const QString organisation = QCoreApplication::organizationName();
      if (!organisation.isEmpty()) path += QLatin1Char('/') + organisation;
      const QString application = QCoreApplication::applicationName();
      if (!application.isEmpty()) path += QLatin1Char('/') + application;
      return path;
    }
    case KnownFolder::documents:
      return shellFolder(FOLDERID_Documents);
    case KnownFolder::privateTemp:
      return systemTempPath() + QLatin1Char('/') + QCoreApplication::applicationName().toLower();
  }
  return {};
}

}  // namespace velmorin
