// The setup program (cmake/windows/installer.nsi) over the stand-in package: the client
// "velmorinvpn" (a stand-in that records its start) and two data files. Each test installs into a
// folder of its own ("/D="); the user's registry keys are shared, so these tests and the update
// road hold one lock (tests/discover_tests.cmake).
#include "build_paths.h"
#include "support/tool_stand_in.h"
#include "support/wait.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <windows.h>

namespace velmorin {
namespace {

const QString kUserKey = QStringLiteral("HKEY_CURRENT_USER\\Software");
const QString kEntryKey = QStringLiteral("Microsoft/Windows/CurrentVersion/Uninstall/VelmorinVPN");
const QString kRunKey = QStringLiteral("Microsoft/Windows/CurrentVersion/Run");

/// Runs a program with the command line given as is; its exit code, or -1.
int runNative(const QString& program, const QString& arguments) {
  QProcess process;
  process.setProgram(program);
  process.setNativeArguments(arguments);
  process.start();
  if (!process.waitForFinished(int(test::kWaitLimit.count()))) return -1;
  return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

QByteArray contents(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

/// Every file below `folder`, relative to it, sorted.
QStringList filesBelow(const QString& folder) {
  QStringList files;
  QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) files << QDir(folder).relativeFilePath(it.next());
  files.sort();
  return files;
}

/// Another program's hold of a file that shares nothing: it can be neither renamed nor written.
class HeldOpen {
 public:
  explicit HeldOpen(const QString& path)
      : handle_(
            ::CreateFileW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(path).utf16()),
                          GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr)) {}
  ~HeldOpen() { release(); }
  HeldOpen(const HeldOpen&) = delete;
  HeldOpen& operator=(const HeldOpen&) = delete;
  bool held() const { return handle_ != INVALID_HANDLE_VALUE; }
  void release() {
    if (held()) ::CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE handle_;
};

class WindowsToolsSetup : public ::testing::Test {
 protected:
  void SetUp() override {
    setup = QString::fromUtf8(build_paths::kCodeSignatureSamplesDir) + QStringLiteral("/setup.exe");
    if (!QFile::exists(setup)) GTEST_SKIP() << "no setup program (makensis or osslsigncode)";
    ASSERT_TRUE(folder.isValid());
    installed = folder.filePath(QStringLiteral("VelmorinVPN"));
  }
  /// What a test left installed goes: its folder, and the keys that name it.
  void TearDown() override {
    if (QFile::exists(file(QStringLiteral("uninstall.exe"))))
      runNative(file(QStringLiteral("uninstall.exe")),
                QStringLiteral("/SILENT _?=") + native(installed));
  }
  /// The setup program with `options`, installing into `installed`; its exit code.
  int install(const QString& options = QStringLiteral("/SILENT")) {
    return runNative(setup, options + QStringLiteral(" /D=") + native(installed));
  }
  QString native(const QString& path) const { return QDir::toNativeSeparators(path); }
  QString file(const QString& name) const { return installed + u'/' + name; }
  QString quotedClient() const {
    return u'"' + native(file(QStringLiteral("velmorinvpn.exe"))) + u'"';
  }

  test::ToolStandIn client{"velmorinvpn"};  // the installed client records its start
  QString setup;
  QTemporaryDir folder;
  QString installed;
};

TEST_F(WindowsToolsSetup, AFileThatCannotBeWrittenPutsTheInstalledClientBack) {
  ASSERT_EQ(install(), 0);
  const QStringList package = {QStringLiteral("data/added.txt"), QStringLiteral("data/held.txt"),
                               QStringLiteral("installed.txt"), QStringLiteral("uninstall.exe"),
                               QStringLiteral("velmorinvpn.exe")};
  ASSERT_EQ(filesBelow(installed), package);

  // The installed client differs from the package's, and lacks a file the package adds.
  {
    QFile exe(file(QStringLiteral("velmorinvpn.exe")));
    ASSERT_TRUE(exe.open(QIODevice::Append));
    exe.write("the installed client");
  }
  const QByteArray before = contents(file(QStringLiteral("velmorinvpn.exe")));
  ASSERT_TRUE(QFile::remove(file(QStringLiteral("data/added.txt"))));

  // The client is replaced first (the root folder comes first), then held.txt cannot be.
  HeldOpen hold(file(QStringLiteral("data/held.txt")));
  ASSERT_TRUE(hold.held());
  EXPECT_EQ(install(), 3) << "the code the update road reports";
  hold.release();

  EXPECT_EQ(contents(file(QStringLiteral("velmorinvpn.exe"))), before) << "the client came back";
  EXPECT_EQ(filesBelow(installed),
            (QStringList{QStringLiteral("data/held.txt"), QStringLiteral("installed.txt"),
                         QStringLiteral("uninstall.exe"), QStringLiteral("velmorinvpn.exe")}))
      << "no \".old\" file stays, and the added file went";
  EXPECT_EQ(runNative(file(QStringLiteral("velmorinvpn.exe")), QStringLiteral("started")), 0);
  EXPECT_EQ(client.calls(), 1) << "the installed client starts";

  EXPECT_EQ(install(), 0) << "once nothing holds a file";
  EXPECT_EQ(filesBelow(installed), package);
  EXPECT_NE(contents(file(QStringLiteral("velmorinvpn.exe"))), before);
}

TEST_F(WindowsToolsSetup, TheUninstallerRemovesWhatTheSetupProgramInstalledAndKeepsTheUsersData) {
  ASSERT_EQ(install(), 0);
  const QString uninstaller = u'"' + native(file(QStringLiteral("uninstall.exe"))) + u'"';
  {
    const QSettings user(kUserKey, QSettings::NativeFormat);
    EXPECT_EQ(user.value(kEntryKey + QStringLiteral("/DisplayName")).toString(),
              QStringLiteral("VelmorinVPN"));
    EXPECT_EQ(user.value(kEntryKey + QStringLiteral("/UninstallString")).toString(), uninstaller);
    EXPECT_EQ(user.value(kEntryKey + QStringLiteral("/InstallLocation")).toString(),
              native(installed));
    EXPECT_EQ(
        user.value(QStringLiteral("Classes/velmorinvpn/shell/open/command/Default")).toString(),
        quotedClient() + QStringLiteral(" \"%1\""));
  }
  // Launch at login as the client writes it, and another program's entry beside it.
  QSettings(kUserKey, QSettings::NativeFormat)
      .setValue(kRunKey + QStringLiteral("/VelmorinVPN"), quotedClient());
  QSettings(kUserKey, QSettings::NativeFormat)
      .setValue(kRunKey + QStringLiteral("/VelmorinTestOther"), QStringLiteral("other.exe"));
  // The user's data, where the client keeps it.
  const QString roaming = QDir::fromNativeSeparators(qEnvironmentVariable("APPDATA"));
  ASSERT_FALSE(roaming.isEmpty());
  const QString data = roaming + QStringLiteral("/VelmorinVPN/VelmorinVPN");
  ASSERT_TRUE(QDir().mkpath(data));
  {
    QFile log(data + QStringLiteral("/app.log"));
    ASSERT_TRUE(log.open(QIODevice::WriteOnly));
  }
  const QString link =
      roaming + QStringLiteral("/Microsoft/Windows/Start Menu/Programs/VelmorinVPN.lnk");
  EXPECT_TRUE(QFile::exists(link));

  // While the client runs (it holds its program file) nothing goes. "_?=" runs the uninstaller
  // where it is, so that its exit code is seen.
  const QString inPlace = QStringLiteral(" /SILENT _?=") + native(installed);
  {
    HeldOpen running(file(QStringLiteral("velmorinvpn.exe")));
    ASSERT_TRUE(running.held());
    EXPECT_EQ(runNative(file(QStringLiteral("uninstall.exe")), inPlace), 2);
  }
  EXPECT_EQ(filesBelow(installed).size(), 5);

  // The entry's own command: the uninstaller copies itself away and removes the whole folder,
  // then the registry values, its entry last; the copy runs on after the command has returned.
  EXPECT_EQ(runNative(file(QStringLiteral("uninstall.exe")), QStringLiteral("/SILENT")), 0);
  EXPECT_TRUE(test::waitUntil([&] {
    return !QFileInfo::exists(installed) &&
           !QSettings(kUserKey, QSettings::NativeFormat)
                .contains(kEntryKey + QStringLiteral("/DisplayName"));
  })) << filesBelow(installed).join(u' ').toStdString();
  const QSettings user(kUserKey, QSettings::NativeFormat);
  EXPECT_FALSE(user.contains(kRunKey + QStringLiteral("/VelmorinVPN")));
  EXPECT_EQ(user.value(kRunKey + QStringLiteral("/VelmorinTestOther")).toString(),
            QStringLiteral("other.exe"));
  EXPECT_FALSE(user.contains(QStringLiteral("Classes/velmorinvpn/URL Protocol")));
  EXPECT_FALSE(QFile::exists(link));
  EXPECT_TRUE(QFile::exists(data + QStringLiteral("/app.log"))) << "the user's data stays";

  // Asked to, it removes the data as well.
  ASSERT_EQ(install(), 0);
  EXPECT_EQ(
      runNative(file(QStringLiteral("uninstall.exe")), QStringLiteral("/REMOVEDATA") + inPlace), 0);
  EXPECT_FALSE(QFileInfo::exists(data));
  EXPECT_EQ(filesBelow(installed), QStringList{QStringLiteral("uninstall.exe")})
      << "in place it cannot remove itself";
  QSettings(kUserKey, QSettings::NativeFormat)
      .remove(kRunKey + QStringLiteral("/VelmorinTestOther"));
}

}  // namespace
}  // namespace velmorin
