#include "core/directories/app_directories.h"

#include "core/directories/known_folders.h"
#include "core/directories/private_files.h"

namespace velmorin {

DirectoryLocations DirectoryLocations::standard() {
  DirectoryLocations locations;
  locations.appData = knownFolderPath(KnownFolder::appData);
  locations.privateTemp = knownFolderPath(KnownFolder::privateTemp);
  return locations;
}

Directories loadDirectories(const DirectoryLocations& locations) {
  const QDir base(locations.appData);
  ensurePrivateDirectory(base.absolutePath());
  ensurePrivateDirectory(locations.privateTemp);
  // What an earlier version wrote with the default modes becomes the user's alone.
  restrictTree(base.absolutePath());
  restrictTree(locations.privateTemp);
  // Staged copies of writes a kill interrupted (the stores', the auth folder's among them).
  removeStaleTemporariesIn(base.absolutePath());
  removeStaleTemporariesIn(locations.privateTemp);
  return Directories{base, QDir(locations.privateTemp), base};
}

}  // namespace velmorin
