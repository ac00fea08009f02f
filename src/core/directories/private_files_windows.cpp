#include "core/directories/private_files.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>

#include <windows.h>

namespace velmorin {

// A folder under the user's profile is the user's alone by its inherited access list: files and
// folders made there need no mode of their own.

void restrictNewFileModes() {}

void ensurePrivateDirectory(const QString& path) {
  const QString absolute = QFileInfo(path).absoluteFilePath();
  if (!QDir().mkpath(absolute)) throw PrivateFileError(QStringLiteral("cannot create ") + absolute);
  const QFileInfo info(absolute);
  if (info.isSymLink() || info.isJunction() || !info.isDir()) {
    throw PrivateFileError(absolute + QStringLiteral(" is not a folder"));
  }
}

void restrictTree(const QString&) {}

namespace {

void replaceWith(const QString& path, const QByteArray& bytes) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
    throw PrivateFileError(QStringLiteral("cannot write ") + path + QStringLiteral(": ") +
                           file.errorString());
  }
}

}  // namespace

void writePrivateFileAtomically(const QString& path, const QByteArray& bytes) {
  replaceWith(path, bytes);
}

void writePrivateWorkingFile(const QString& path, const QByteArray& bytes) {
  replaceWith(path, bytes);
}

bool createPrivateFileOnce(const QString& path, const QByteArray& bytes) {
  QTemporaryFile staged(path + QStringLiteral(".XXXXXX"));
  staged.setAutoRemove(true);
  if (!staged.open() || staged.write(bytes) != bytes.size() || !flushFileToDisk(staged)) {
    throw PrivateFileError(QStringLiteral("cannot write ") + path + QStringLiteral(": ") +
                           staged.errorString());
  }
  staged.close();
  // A rename fails when the name is taken: the first start to rename wins.
  if (staged.rename(path)) {
    staged.setAutoRemove(false);
    return true;
  }
  if (QFileInfo::exists(path)) return false;
  throw PrivateFileError(QStringLiteral("cannot create ") + path + QStringLiteral(": ") +
                         staged.errorString());
}

void preparePrivateFile(const QString& path) {
  if (QFileInfo(path).isSymLink()) {
    throw PrivateFileError(path + QStringLiteral(" is a link"));
  }
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
    throw PrivateFileError(QStringLiteral("cannot create ") + path + QStringLiteral(": ") +
                           file.errorString());
  }
}

bool flushFileToDisk(QFile& file) {
  if (!file.flush()) return false;
  // Any handle of the file flushes what the system caches of it.
  const std::wstring name = QDir::toNativeSeparators(file.fileName()).toStdWString();
  HANDLE handle = ::CreateFileW(name.c_str(), GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool flushed = ::FlushFileBuffers(handle) != 0;
  ::CloseHandle(handle);
  return flushed;
}

}  // namespace velmorin
