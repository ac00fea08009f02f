#include "core/directories/app_directories.h"

#include "core/directories/private_files.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velmorin {
namespace {

constexpr auto kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                            QFileDevice::ExeOwner | QFileDevice::ReadUser | QFileDevice::WriteUser |
                            QFileDevice::ExeUser;

TEST(FoundationDirectories, MissingFoldersAreCreatedAndTheTemporaryFolderIsPrivate) {
  QTemporaryDir root;
  ASSERT_TRUE(root.isValid());
  const DirectoryLocations locations{root.filePath(QStringLiteral("data/VelmorinVPN/VelmorinVPN")),
                                     root.filePath(QStringLiteral("run/velmorinvpn"))};
  const Directories dirs = loadDirectories(locations);

  EXPECT_TRUE(dirs.baseDir.exists());
  EXPECT_EQ(dirs.baseDir.absolutePath(), locations.appData);
  EXPECT_EQ(dirs.workingDir, dirs.baseDir);
  EXPECT_TRUE(dirs.tempDir.exists());
  EXPECT_EQ(QFile::permissions(locations.privateTemp), kOwnerOnly);

  EXPECT_EQ(QFile::permissions(locations.appData), kOwnerOnly);

  // A second load over existing folders gives the same record and tightens what an earlier
  // version left readable by others.
  ASSERT_TRUE(QFile::setPermissions(locations.privateTemp,
                                    kOwnerOnly | QFileDevice::ReadOther | QFileDevice::ExeOther));
  ASSERT_TRUE(QFile::setPermissions(locations.appData,
                                    kOwnerOnly | QFileDevice::ReadOther | QFileDevice::ExeOther));
  const QString log = dirs.workingDir.filePath(QStringLiteral("app.log"));
  {
    QFile file(log);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  ASSERT_TRUE(QFile::setPermissions(log, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                             QFileDevice::ReadGroup | QFileDevice::ReadOther));
  EXPECT_EQ(loadDirectories(locations), dirs);
  EXPECT_EQ(QFile::permissions(locations.privateTemp), kOwnerOnly);
  EXPECT_EQ(QFile::permissions(locations.appData), kOwnerOnly);
  EXPECT_EQ(QFile::permissions(log), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                         QFileDevice::ReadUser | QFileDevice::WriteUser);
}

TEST(FoundationDirectories, TemporaryFolderMustNotBeALink) {
  QTemporaryDir root;
  ASSERT_TRUE(root.isValid());
  const QString elsewhere = root.filePath(QStringLiteral("elsewhere"));
  ASSERT_TRUE(QDir().mkpath(elsewhere));
  const QString link = root.filePath(QStringLiteral("velmorinvpn"));
  ASSERT_TRUE(QFile::link(elsewhere, link));
  EXPECT_THROW(loadDirectories({root.filePath(QStringLiteral("data")), link}), PrivateFileError);
}

TEST(FoundationDirectories, StandardTemporaryFolderIsTheClientsOwn) {
  const DirectoryLocations locations = DirectoryLocations::standard();
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  ASSERT_FALSE(runtime.isEmpty());  // the test main provides one
  EXPECT_EQ(locations.privateTemp, runtime + QStringLiteral("/velmorinvpn-tests"));
  EXPECT_FALSE(locations.appData.isEmpty());
}

}  // namespace
}  // namespace velmorin
