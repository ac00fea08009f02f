#pragma once

#include <QByteArray>
#include <QString>

#include <stdexcept>

namespace velmorin {

/// A user-private folder or file could not be made or written.
class PrivateFileError : public std::runtime_error {
 public:
  explicit PrivateFileError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

/// Makes `path` a folder only the current user can enter (mode 0700), creating it and its missing
/// parents. An existing folder must be a real folder (not a link) owned by the current user; its
/// mode is set to 0700. Throws PrivateFileError otherwise.
void ensurePrivateDirectory(const QString& path);

/// Replaces the file at `path` with `bytes` in one step (written beside it, then renamed), mode
/// 0600. The folder must exist. Throws PrivateFileError on failure; the old file then stays.
void writePrivateFileAtomically(const QString& path, const QByteArray& bytes);

}  // namespace velmorin
