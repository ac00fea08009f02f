#pragma once

#include <QDir>
#include <QString>

namespace velmorin {

/// The client's three working folders.
struct Directories {
  QDir baseDir;     // per-user application data folder
  QDir tempDir;     // private per-user temporary folder (0700)
  QDir workingDir;  // same as baseDir: "config.json", "rule-sets", "box.log", "app.log"

  friend bool operator==(const Directories&, const Directories&) = default;
};

/// Where the folders are; tests point them at temporary folders.
struct DirectoryLocations {
  QString appData;
  QString privateTemp;

  /// The per-user application data folder, and a private temporary folder of the client
  /// (knownFolderPath). Never the shared system temporary folder itself: files there hold server
  /// credentials, and clearing the client's data must not touch other programs' files.
  static DirectoryLocations standard();
};

/// Builds the directories: the application data folder and the private temporary folder, created
/// with their missing parents when not there yet, become mode 0700, and every file and folder in
/// them loses the rights of group and others. Throws PrivateFileError (a std::runtime_error) when
/// a folder cannot be created or is not the user's own.
Directories loadDirectories(const DirectoryLocations& locations = DirectoryLocations::standard());

}  // namespace velmorin
