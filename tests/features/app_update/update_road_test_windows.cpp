// The update road on Windows: the host offers the signed setup program (cmake/windows/installer.nsi
// over a package whose client is a stand-in), the client downloads it, checks both signatures and
// runs it with "/SILENT /START"; the setup installs for the user and starts the new client. A
// tampered or unsigned setup program never runs.
#include "build_paths.h"
#include "support/tool_stand_in.h"
#include "support/wait.h"
#include "update_test_support.h"

#include <QDir>
#include <QSettings>

namespace velmorin {
namespace {

using namespace update_test;

const QString kSetupName = QStringLiteral("velmorinvpn-setup-1.46.0.exe");

QByteArray roadSetup() {
  QFile file(QString::fromUtf8(build_paths::kCodeSignatureSamplesDir) +
             QStringLiteral("/setup.exe"));
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

quint32 roadU32(const QByteArray& bytes, qsizetype at) {
  return quint32(uchar(bytes[at])) | quint32(uchar(bytes[at + 1])) << 8 |
         quint32(uchar(bytes[at + 2])) << 16 | quint32(uchar(bytes[at + 3])) << 24;
}

/// The setup program without its code signature: the certificate table cut off and its
/// directory entry cleared (what a signing tool's removal does).
QByteArray withoutCodeSignature(QByteArray image) {
  const qsizetype optional = qsizetype(roadU32(image, 0x3c)) + 24;
  const bool plus = uchar(image[optional]) == 0x0b && uchar(image[optional + 1]) == 0x02;
  const qsizetype entry = optional + (plus ? 112 : 96) + 4 * 8;
  image.truncate(qsizetype(roadU32(image, entry)));
  image.replace(entry, 8, QByteArray(8, '\0'));
  return image;
}

class WindowsToolsUpdateRoad : public UpdateFixture {
 protected:
  void SetUp() override {
    UpdateFixture::SetUp();
    setup = roadSetup();
    if (setup.isEmpty()) GTEST_SKIP() << "no setup program (makensis or osslsigncode is missing)";
  }
  /// Downloads and installs release 46 as the host offers it; the failure's text, or "".
  std::string install() {
    const RemoteVersionEntity version = release(46, kSetupName);
    const std::optional<QString> path = run(downloader().ensureDownloaded(version));
    if (!path) return "not downloaded";
    downloaded = *path;
    try {
      run(installDownloadedUpdate(*container, version, *path));
    } catch (const std::exception& e) {
      return e.what();
    }
    return {};
  }

  test::ToolStandIn client{"velmorinvpn"};  // the installed client records its start
  QByteArray setup;
  QString downloaded;
};

TEST_F(WindowsToolsUpdateRoad, TheSignedSetupInstallsForTheUserAndStartsTheNewClient) {
  peer->putSignedFile(kSetupName, setup, key, 46);
  EXPECT_EQ(install(), "");
  EXPECT_EQ(*exitCodes, std::vector<int>{0});
  EXPECT_FALSE(QFile::exists(downloaded)) << "the setup program is deleted";
  ASSERT_TRUE(test::waitUntil([&] { return client.calls() == 1; })) << "/START starts the client";

  // The setup program's own folder for the user ("$LOCALAPPDATA\Programs"): it takes no folder
  // from the client, and Qt's test mode moves QStandardPaths' folders but not the shell's.
  const QString localAppData = QDir::fromNativeSeparators(qEnvironmentVariable("LOCALAPPDATA"));
  ASSERT_FALSE(localAppData.isEmpty());
  const QString programs = localAppData + QStringLiteral("/Programs/VelmorinVPN");
  EXPECT_TRUE(QFile::exists(programs + QStringLiteral("/velmorinvpn.exe")));
  const QSettings scheme(QStringLiteral("HKEY_CURRENT_USER\\Software\\Classes\\velmorinvpn"),
                         QSettings::NativeFormat);
  EXPECT_TRUE(scheme.contains(QStringLiteral("URL Protocol")));
  EXPECT_EQ(
      scheme.value(QStringLiteral("shell/open/command/Default")).toString(),
      u'"' + QDir::toNativeSeparators(programs) + QStringLiteral("\\velmorinvpn.exe\" \"%1\""));
}

TEST_F(WindowsToolsUpdateRoad, ATamperedOrUnsignedSetupIsRefusedAndNeverRuns) {
  QByteArray tampered = setup;
  tampered[tampered.size() / 2] = char(tampered[tampered.size() / 2] ^ 0x20);
  for (const auto& [name, bytes, failure] :
       std::vector<std::tuple<const char*, QByteArray, std::string>>{
           {"tampered", tampered, "the installer's code signature is not valid (0x80096010)"},
           {"unsigned", withoutCodeSignature(setup),
            "the installer's code signature is not valid (0x800b0100)"}}) {
    // The detached signature matches the served bytes: only the code signature can refuse them.
    peer->putSignedFile(kSetupName, bytes, key, 46);
    const std::string error = install();
    EXPECT_EQ(error.substr(0, failure.size()), failure) << name << ": " << error;
    EXPECT_TRUE(exitCodes->empty()) << name;
    EXPECT_FALSE(QFile::exists(downloaded)) << name << ": a refused setup program is deleted";
  }
  EXPECT_EQ(client.calls(), 0);
}

}  // namespace
}  // namespace velmorin
