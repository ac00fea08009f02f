#pragma once

#include "features/per_app_proxy/data/desktop_app_sources.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace velmorin::per_app_test {

/// A desktop laid out in a temporary folder: a process root like /proc ("proc/<pid>/exe"
/// links), desktop entries and icon themes under "share".
class DesktopFixture {
 public:
  DesktopFixture() { EXPECT_TRUE(dir_.isValid()); }

  QString path(const QString& relative) const { return dir_.filePath(relative); }

  /// A process whose executable is `exe`; none for a process whose executable is unreadable.
  void process(const QString& pid, const QString& exe = {}) const {
    const QString folder = path(QStringLiteral("proc/") + pid);
    ASSERT_TRUE(QDir().mkpath(folder));
    if (!exe.isEmpty()) {
      ASSERT_TRUE(QFile::link(exe, folder + QStringLiteral("/exe")));
    }
  }

  void write(const QString& relative, const QByteArray& bytes) const {
    const QString file = path(relative);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(file).path()));
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes);
  }

  void desktopEntry(const QString& id, const QByteArray& body) const {
    write(QStringLiteral("share/applications/") + id + QStringLiteral(".desktop"),
          "[Desktop Entry]\nType=Application\n" + body);
  }

  /// A square PNG of one colour.
  void png(const QString& relative, int size, QColor color) const {
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(color);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path(relative)).path()));
    ASSERT_TRUE(image.save(path(relative), "PNG"));
  }

  DesktopAppSources sources() const {
    DesktopAppSources s;
    s.procRoot = path(QStringLiteral("proc"));
    s.uid = ::getuid();
    s.dataDirs = {path(QStringLiteral("share"))};
    s.iconTheme = QStringLiteral("Fixture");
    s.systemFolders = {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/libexec")};
    return s;
  }

 private:
  QTemporaryDir dir_;
};

}  // namespace velmorin::per_app_test
