#include "core/platform/private_files.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace velmorin {

namespace {

QString systemError() { return QString::fromLocal8Bit(std::strerror(errno)); }

}  // namespace

void ensurePrivateDirectory(const QString& path) {
  const QString absolute = QFileInfo(path).absoluteFilePath();
  const QByteArray native = QFile::encodeName(absolute);
  const QString parent = QFileInfo(absolute).absolutePath();
  if (!QDir().mkpath(parent)) throw PrivateFileError(QStringLiteral("cannot create ") + parent);
  if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
    throw PrivateFileError(QStringLiteral("cannot create ") + absolute + QStringLiteral(": ") +
                           systemError());
  }
  struct stat info {};
  if (::lstat(native.constData(), &info) != 0) {
    throw PrivateFileError(absolute + QStringLiteral(": ") + systemError());
  }
  if (!S_ISDIR(info.st_mode)) {
    throw PrivateFileError(absolute + QStringLiteral(" is not a folder"));
  }
  if (info.st_uid != ::geteuid()) {
    throw PrivateFileError(absolute + QStringLiteral(" belongs to another user"));
  }
  if ((info.st_mode & 07777) != 0700 && ::chmod(native.constData(), 0700) != 0) {
    throw PrivateFileError(QStringLiteral("cannot restrict ") + absolute + QStringLiteral(": ") +
                           systemError());
  }
}

void writePrivateFileAtomically(const QString& path, const QByteArray& bytes) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) {
    throw PrivateFileError(QStringLiteral("cannot write ") + path + QStringLiteral(": ") +
                           file.errorString());
  }
  // The temporary file gets the final mode before any byte is written into it.
  if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
      file.write(bytes) != bytes.size() || !file.commit()) {
    const QString reason = file.errorString();
    file.cancelWriting();
    throw PrivateFileError(QStringLiteral("cannot write ") + path + QStringLiteral(": ") + reason);
  }
}

}  // namespace velmorin
