#include "core/directories/private_files.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace velmorin {

namespace {

QString systemError() { return QString::fromLocal8Bit(std::strerror(errno)); }

// Closes the descriptor when it goes out of scope.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() { reset(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  bool close() {
    const int fd = std::exchange(fd_, -1);
    return fd < 0 || ::close(fd) == 0;
  }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

bool writeAll(int fd, const QByteArray& bytes) {
  const char* data = bytes.constData();
  qsizetype left = bytes.size();
  while (left > 0) {
    const ssize_t written = ::write(fd, data, size_t(left));
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    left -= written;
  }
  return true;
}

// Flushes the folder holding `path`, so that a name just made or changed in it survives a power
// loss.
void syncFolderOf(const QByteArray& nativePath) {
  const QByteArray folder =
      QFile::encodeName(QFileInfo(QFile::decodeName(nativePath)).absolutePath());
  const Descriptor dir(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
}

// A temporary file beside `path` holding `bytes`, mode 0600, flushed to the disk when `flush`;
// its name.
QByteArray stage(const QString& path, const QByteArray& bytes, bool flush = true) {
  QByteArray name = QFile::encodeName(path) + ".XXXXXX";
  Descriptor fd(::mkstemp(name.data()));
  if (fd.get() < 0) {
    throw PrivateFileError(QStringLiteral("cannot write ") + path + QStringLiteral(": ") +
                           systemError());
  }
  if (::fchmod(fd.get(), 0600) != 0 || !writeAll(fd.get(), bytes) ||
      (flush && ::fsync(fd.get()) != 0) || !fd.close()) {
    const QString reason = systemError();
    ::unlink(name.constData());
    throw PrivateFileError(QStringLiteral("cannot write ") + path + QStringLiteral(": ") + reason);
  }
  return name;
}

}  // namespace

void restrictNewFileModes() { ::umask(077); }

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

void restrictTree(const QString& folder) {
  QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QByteArray native = QFile::encodeName(it.next());
    struct stat info {};
    if (::lstat(native.constData(), &info) != 0 || S_ISLNK(info.st_mode)) continue;
    if (info.st_uid != ::geteuid() || (info.st_mode & 077) == 0) continue;
    ::chmod(native.constData(), info.st_mode & 07700);
  }
}

namespace {

void replaceWith(const QString& path, const QByteArray& bytes, bool flush) {
  const QByteArray staged = stage(path, bytes, flush);
  const QByteArray target = QFile::encodeName(path);
  if (::rename(staged.constData(), target.constData()) != 0) {
    const QString reason = systemError();
    ::unlink(staged.constData());
    throw PrivateFileError(QStringLiteral("cannot write ") + path + QStringLiteral(": ") + reason);
  }
  if (flush) syncFolderOf(target);
}

}  // namespace

void writePrivateFileAtomically(const QString& path, const QByteArray& bytes) {
  replaceWith(path, bytes, true);
}

void writePrivateWorkingFile(const QString& path, const QByteArray& bytes) {
  replaceWith(path, bytes, false);
}

bool createPrivateFileOnce(const QString& path, const QByteArray& bytes) {
  const QByteArray staged = stage(path, bytes);
  const QByteArray target = QFile::encodeName(path);
  // A link fails when the name is taken: the first start to link wins.
  const bool made = ::link(staged.constData(), target.constData()) == 0;
  const int linkError = errno;
  ::unlink(staged.constData());
  if (!made && linkError != EEXIST) {
    throw PrivateFileError(QStringLiteral("cannot create ") + path + QStringLiteral(": ") +
                           QString::fromLocal8Bit(std::strerror(linkError)));
  }
  syncFolderOf(target);
  return made;
}

void preparePrivateFile(const QString& path) {
  const QByteArray native = QFile::encodeName(path);
  const Descriptor fd(
      ::open(native.constData(), O_CREAT | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (fd.get() < 0) {
    throw PrivateFileError(QStringLiteral("cannot create ") + path + QStringLiteral(": ") +
                           systemError());
  }
  if (::fchmod(fd.get(), 0600) != 0) {
    throw PrivateFileError(QStringLiteral("cannot restrict ") + path + QStringLiteral(": ") +
                           systemError());
  }
}

bool flushFileToDisk(QFile& file) { return file.flush() && ::fsync(file.handle()) == 0; }

}  // namespace velmorin
