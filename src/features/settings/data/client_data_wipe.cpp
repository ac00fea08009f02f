#include "features/settings/data/client_data_wipe.h"

#include "core/appwrite/secure_auth_storage.h"
#include "core/directories/app_directories.h"
#include "core/directories/known_folders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace velmorin {
namespace {

// Through UTF-16: on Windows a narrow path would go through the ANSI code page, which may not
// hold every character of the user's folders.
std::filesystem::path pathOf(const QString& path) {
  return std::filesystem::path(path.toStdU16String());
}

QString nameOf(const std::filesystem::path& entry) {
  return QString::fromStdU16String(entry.filename().u16string());
}

// Removes `entry` with everything below it; remove_all removes links without following them.
// What cannot be removed stays.
void removeEntry(const std::filesystem::path& entry) {
  std::error_code ignored;
  std::filesystem::remove_all(entry, ignored);
}

// The direct entries of `folder`, or nothing when it does not exist. Throws when it is a link
// or cannot be listed.
std::optional<std::vector<std::filesystem::path>> entriesOf(const QString& folder) {
  std::error_code error;
  const auto status = std::filesystem::symlink_status(pathOf(folder), error);
  if (status.type() == std::filesystem::file_type::not_found) return std::nullopt;
  if (error)
    throw std::runtime_error("cannot read " + folder.toStdString() + ": " + error.message());
  if (status.type() == std::filesystem::file_type::symlink) {
    throw std::runtime_error(folder.toStdString() + " is a symbolic link");
  }
  if (status.type() != std::filesystem::file_type::directory) {
    throw std::runtime_error(folder.toStdString() + " is not a folder");
  }
  std::vector<std::filesystem::path> entries;
  for (std::filesystem::directory_iterator it(pathOf(folder), error), end; !error && it != end;
       it.increment(error)) {
    entries.push_back(it->path());
  }
  if (error)
    throw std::runtime_error("cannot list " + folder.toStdString() + ": " + error.message());
  return entries;
}

}  // namespace

ClientDataLocations ClientDataLocations::standard() {
  // Without the client's name the standard folders are the user's shared ones.
  if (QCoreApplication::applicationName().isEmpty()) {
    throw std::runtime_error("the application name is not set: the client's folders are unknown");
  }
  const DirectoryLocations directories = DirectoryLocations::standard();
  const AuthStorageLocations auth = AuthStorageLocations::standard();
  const QString documentsCookies =
      knownFolderPath(KnownFolder::documents) + QStringLiteral("/cookies");
  return {.supportDir = directories.appData,
          .cookieJarRoots = {documentsCookies},
          .authDir = auth.authDir,
          .tempDir = directories.privateTemp,
          .systemTempDir = QDir::tempPath()};
}

void deleteFolderContents(const QString& folder) {
  const auto entries = entriesOf(folder);
  if (!entries) return;
  for (const auto& entry : *entries) removeEntry(entry);
}

void deleteFolder(const QString& folder) {
  if (!entriesOf(folder)) return;
  removeEntry(pathOf(folder));
}

void deleteCookieJars(const QStringList& roots) {
  QStringList ownRoots;
  for (const QString& root : roots) {
    if (!QFileInfo(root).isSymLink()) ownRoots << root;
  }
  for (const QString& jar : SecureAuthStorage::legacyCookieJars(ownRoots)) {
    // The jar's entries are files; a link among them goes as a link.
    const QFileInfoList files = QDir(jar).entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo& file : files) QFile::remove(file.absoluteFilePath());
    QDir().rmdir(jar);  // only when left empty
  }
  for (const QString& root : ownRoots) QDir().rmdir(root);  // only when left empty
}

bool isClientTemporaryEntry(const QString& name) {
  return name == QLatin1String("temp_config.json") ||
         name == QLatin1String("temp_config_full.json") ||
         name.startsWith(QLatin1String("velmorinvpn-update-")) ||
         name.startsWith(QLatin1String("vvpn_reset_")) ||
         name.startsWith(QLatin1String("velmorinvpn_icons"));
}

namespace {

void deleteEntriesNamed(const QString& folder, bool (*ours)(const QString& name)) {
  const auto entries = entriesOf(folder);
  if (!entries) return;
  for (const auto& entry : *entries) {
    if (ours(nameOf(entry))) removeEntry(entry);
  }
}

bool isRelaunchFolder(const QString& name) { return name.startsWith(QLatin1String("vvpn_reset_")); }

}  // namespace

void deleteClientTemporaryEntries(const QString& folder) {
  deleteEntriesNamed(folder, isClientTemporaryEntry);
}

void deleteRelaunchFolders(const QString& systemTempFolder) {
  deleteEntriesNamed(systemTempFolder, isRelaunchFolder);
}

}  // namespace velmorin
