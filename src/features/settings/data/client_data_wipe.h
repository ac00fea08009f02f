#pragma once

#include "core/state/provider.h"

#include <QString>
#include <QStringList>

namespace velmorin {

/// Where the client keeps what "clear all data" removes.
struct ClientDataLocations {
  /// The application-support folder: preferences, secure store, auth folder, engine files, logs.
  QString supportDir;
  /// Folders that may hold plain cookie jars of earlier installations (the documents folder's
  /// "cookies"); only the jars in them are ours.
  QStringList cookieJarRoots;
  /// The encrypted auth storage's folder.
  QString authDir;
  /// The client's private temporary folder.
  QString tempDir;
  /// The system's temporary folder, where the relaunch leaves its folders (Windows).
  QString systemTempDir;

  static ClientDataLocations standard();
};

/// The standard locations; tests point them at a throw-away folder.
inline const auto clientDataLocationsProvider = Provider<ClientDataLocations>(
    "clientDataLocationsProvider", [](Ref&) { return ClientDataLocations::standard(); });

/// Deletes every direct entry of `folder` with everything below it. Symbolic links are removed
/// as links, never followed; an entry that cannot be deleted is skipped. A missing folder is
/// nothing to do. Throws std::runtime_error when `folder` is a symbolic link or cannot be listed.
void deleteFolderContents(const QString& folder);
/// Deletes `folder` with everything below it, under the same rules.
void deleteFolder(const QString& folder);
/// Deletes the plain cookie jars under `roots` (their files, then the folders left empty); other
/// files and folders there stay. A root that is a symbolic link is left alone.
void deleteCookieJars(const QStringList& roots);
/// Whether a name in the temporary folder is one of the client's own entries: the engine's
/// temporary configurations, update installers ("velmorinvpn-update-…", also ".part"), and the
/// relaunch and icon folders ("vvpn_reset_…", "velmorinvpn_icons…").
bool isClientTemporaryEntry(const QString& name);
/// Deletes the client's own entries of the temporary folder (isClientTemporaryEntry).
void deleteClientTemporaryEntries(const QString& folder);
/// Deletes the relaunch's folders ("vvpn_reset_…") of the system's temporary folder; everything
/// else there stays.
void deleteRelaunchFolders(const QString& systemTempFolder);

}  // namespace velmorin
