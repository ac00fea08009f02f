#pragma once

#include <QString>

namespace velmorin {

/// The user's folders the client keeps its files in.
enum class KnownFolder {
  /// The client's per-user application data folder (created by whoever writes there).
  appData,
  /// The user's documents.
  documents,
  /// The client's own temporary folder, private to the user. Windows: "velmorinvpn" in the
  /// user's temporary folder. Linux: "velmorinvpn" in $XDG_RUNTIME_DIR, or without one the
  /// per-user cache folder's "tmp"; never the shared /tmp.
  privateTemp,
};

/// Where the folder is. Windows asks the shell's known folders (roaming application data with
/// the organisation and application names, as Qt lays them out; documents) and the system's
/// temporary path; Linux follows Qt's standard locations.
QString knownFolderPath(KnownFolder folder);

}  // namespace velmorin
