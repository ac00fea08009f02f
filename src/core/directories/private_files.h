#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <optional>
#include <stdexcept>

namespace velmorin {

/// A user-private folder or file could not be made or written.
class PrivateFileError : public std::runtime_error {
 public:
  explicit PrivateFileError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

/// Every file and folder the process creates from now on is the current user's alone (umask
/// 077); the entry routine calls it first, so that files written by the engine are private too.
void restrictNewFileModes();

/// Makes `path` a folder only the current user can enter (mode 0700), creating it and its missing
/// parents. An existing folder must be a real folder (not a link) owned by the current user; its
/// mode is set to 0700. Throws PrivateFileError otherwise.
void ensurePrivateDirectory(const QString& path);

/// Takes the rights of group and others from every file and folder below `folder` (links are
/// not followed): what an earlier version left readable becomes private.
void restrictTree(const QString& folder);

/// Replaces the file at `path` with `bytes` in one step, mode 0600: written in full beside it
/// ("<name>.XXXXXX"), flushed to the disk, renamed over it, and the folder flushed. The folder
/// must exist. Throws PrivateFileError on failure; the old file then stays.
void writePrivateFileAtomically(const QString& path, const QByteArray& bytes);

/// Replaces the file at `path` with `bytes` in one step, mode 0600, as writePrivateFileAtomically
/// does but without waiting for the disk: for working files made again before every use, whose
/// loss in a crash costs nothing. Throws PrivateFileError on failure; the old file then stays.
void writePrivateWorkingFile(const QString& path, const QByteArray& bytes);

/// Creates the file at `path` holding `bytes` (0600) unless a file is there already, in one step:
/// the content reaches the disk before the name appears. True when this call made it; false when
/// it was there (another start may have won). Throws PrivateFileError on failure.
bool createPrivateFileOnce(const QString& path, const QByteArray& bytes);

/// Creates the file at `path` empty (mode 0600) unless it is there, and makes an existing file
/// private again: before a library that writes beside it (a database's journal takes the file's
/// mode) sees it. A link at `path` is not followed. Throws PrivateFileError.
void preparePrivateFile(const QString& path);

/// Writes what `file` (open for writing) buffers and waits until the disk holds it; false on
/// failure.
bool flushFileToDisk(QFile& file);

/// Removes the temporary files an interrupted atomic write of `path` left beside it.
void removeStaleTemporaries(const QString& path);

/// Removes, in `folder` and every folder below it (links not followed), the staged copies that
/// writes interrupted by a kill left: files named "<name>.<extension>.XXXXXX" (six letters or
/// digits) older than this process. For the client's own private folders at start.
void removeStaleTemporariesIn(const QString& folder);

/// Moves a damaged file (or folder) out of the way to the first free name "<path>.damaged",
/// "<path>.damaged-2", ...; the new name, or nothing when there is nothing at `path` or it could
/// not be moved.
std::optional<QString> keepDamagedFile(const QString& path);

}  // namespace velmorin
