#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <stop_token>
#include <vector>

namespace velmorin {

/// Where the per-app listing looks on this desktop. Plain values: the scans that read them run
/// on worker threads. Tests point them at fixture folders.
struct DesktopAppSources {
  /// A folder laid out like /proc: one numeric folder per process with an "exe" link; empty
  /// where the system has none (nothing is listed).
  QString procRoot = QStringLiteral("/proc");
  /// Only processes whose folder this user owns are listed.
  uint uid = 0;
  /// XDG data dirs, most important first ("applications/", "icons/", "pixmaps/" below them).
  QStringList dataDirs;
  /// Extra icon theme roots searched before "<data dir>/icons" (~/.icons).
  QStringList iconRoots;
  /// The desktop's icon theme; its parents and "hicolor" follow.
  QString iconTheme;
  /// Executables below these folders are system programs.
  QStringList systemFolders;

  /// The sources of the running desktop: /proc, the current user, the standard data dirs and
  /// the toolkit's icon theme. UI thread (asks the toolkit for its theme).
  static DesktopAppSources ofThisDesktop();
};

/// One running program.
struct RunningProgram {
  QString path;  // full path of the executable
  QString name;  // the desktop entry's name, else the file name without its last extension
  bool isSystem = false;

  friend bool operator==(const RunningProgram&, const RunningProgram&) = default;
};

/// The executables of the user's running processes, once per lower-cased file name (the lowest
/// process id wins), in process id order. Processes whose executable cannot be read (kernel
/// threads, other users' processes) are left out. Blocking; throws std::runtime_error when the
/// process root cannot be listed.
std::vector<RunningProgram> scanRunningPrograms(const DesktopAppSources& sources);

/// The icon of every executable in `paths` that has one in the icon theme, as PNG bytes of at
/// most `size` pixels square, keyed by the lower-cased file name. The icon is named by the
/// program's desktop entry, else by its file name. Blocking; once `stop` is requested it returns
/// the icons found so far.
QHash<QString, QByteArray> extractIcons(const QStringList& paths, const DesktopAppSources& sources,
                                        int size, std::stop_token stop = {});

}  // namespace velmorin
